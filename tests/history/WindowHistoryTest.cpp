// SPDX-License-Identifier: Apache-2.0
// The window's update history: every update recorded (with the image it
// wrote and how it ended) before its end is shown, a connecting device's
// last update in the log, updates stopped by closing the window recorded
// too, and a history file that cannot be used costing one red line and no
// update.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <set>

#include "PostgresServer.h"
#include "StoredRows.h"
#include "UpdateTestSupport.h"
#include "app/EventLog.h"
#include "history/HistoryDatabase.h"
#include "history/ImagePolicy.h"
#include "history/ServerAddress.h"
#include "protocol/WriteProcess.h"

namespace {

// Drives the firmware window from start to finish against devices on a test bus and compares what
// it shows with what it leaves in its SQLite history. A test writes an image, passes the window
// extra settings lines through StartExternal, waits for the scans, and only then plugs devices in
// and clicks their update buttons. The results come from the panels, the log and the registry,
// while the rows are read from the file over a separate connection. The settings lines are in
// sections, so this list, which opens [HISTORY], has to come before lines of another section.
const QStringList Station = {QStringLiteral("[HISTORY]"), QStringLiteral("Station=bench-w")};

class WindowHistory : public TUpdateTest {
 protected:
  // The tests read the window's rows from this path, so it has to stay the file that the window
  // started by StartExternal writes to.
  QString HistoryFile() const { return Folder.File(QStringLiteral("history.sqlite")); }

  // Hashes the file as it is on disk, apart from the window, so the stored hash and the hash in a
  // refusal are checked against a second calculation. The open is checked with EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  static QString Sha256Of(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
  }

  // The indexes of the log lines of device 0 that start with `text`.
  std::vector<int> NoDeviceLinesStartingWith(const QString& text) const {
    // Only the beginning is compared, so a caller can leave out a tail it cannot predict, such as
    // the reason at the end of a red line. Returning every match lets the tests check that a line
    // was logged exactly once.
    const QString start = QString::fromStdString(LogDeviceColumn(0)) + text;
    const QStringList lines = Log();
    std::vector<int> found;
    for (int i = 0; i < lines.size(); ++i) {
      if (lines[i].startsWith(start)) {
        found.push_back(i);
      }
    }
    return found;
  }
};

// Follows one device through three lookups of its state: no record when first plugged in, one
// committed row at the moment the update ends, and that row told back in the log after a replug.
TEST_F(WindowHistory, AnUpdateIsRecordedBeforeItsEndIsShownAndToldWhenItsDeviceComesBack) {
  const auto body = Body(8, 3, 0, 0x31);
  const QString image = WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body);
  StartExternal(image, Station);
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1301", {"--written-version", "NXSV-10.80"}));
  // The answer arrives through the event loop, so the line is waited for. Seeing it before the
  // click also proves that the history was asked while it was still empty.
  EXPECT_TRUE(WaitUntil([&] {
    return LogIndex(1301, "No firmware update of this device is recorded") != -1;
  })) << Log().join('\n').toStdString();

  std::vector<QVariantMap> atTheEnd;
  // The file is read inside the signal that announces the end. Reading it after WaitForUpdates
  // would also pass if the row were committed late, so this snapshot is what proves the order.
  QObject::connect(&Registry(), &TDeviceRegistry::updateFinished, &Registry(),
                   [&] { atTheEnd = StoredRows(HistoryFile()); });
  ClickUpdate(1301);
  ASSERT_TRUE(WaitForUpdates());
  ASSERT_EQ(Results(1301), std::vector<std::int32_t>{TWriteThread::rcSuccess});
  // Has to stop the test on failure, because the next line takes the first element.
  ASSERT_EQ(atTheEnd.size(), 1u) << "committed before the end was shown";
  // Refers into atTheEnd, which the handler above replaces at each updateFinished. A second update
  // in this test would need a copy of the row instead.
  const QVariantMap& row = atTheEnd[0];
  EXPECT_EQ(row["station"].toString(), "bench-w");
  EXPECT_EQ(row["library"].toString(), "ftdi");
  EXPECT_EQ(row["serial_text"].toString(), "1301");
  EXPECT_EQ(row["serial_number"].toInt(), 1301);
  EXPECT_EQ(row["processor_id"].toLongLong(), 0x26013F37);
  EXPECT_EQ(row["sector_table"].toString(), "E (sectors 10-29)");
  EXPECT_EQ(row["bootloader_version"].toString(), "NXBL-1.05");
  EXPECT_EQ(row["firmware_before"].toString(), "NXSV-10.70");
  EXPECT_EQ(row["image_version"].toString(), "NXSV-10.80");
  EXPECT_EQ(row["image_date"].toString(), "01-02-2023 10:11:12");
  EXPECT_EQ(row["image_source"].toString(), QFileInfo(image).absoluteFilePath());
  // The stored hash has to be that of the whole image file as written, not of the body alone.
  EXPECT_EQ(row["image_sha256"].toString(), Sha256Of(image));
  EXPECT_EQ(row["result_code"].toInt(), 0);
  EXPECT_EQ(row["message"].toString(), QString::fromStdString(Message(24)));
  EXPECT_EQ(row["sectors_written"].toInt(), 6);
  EXPECT_EQ(row["sectors_skipped"].toInt(), 1);
  EXPECT_EQ(row["sectors_protected"].toInt(), 0);
  EXPECT_EQ(row["stopped_by"].toString(), "");
  // Both times are stored as text in the same fixed-width form, so comparing the strings compares
  // the times.
  EXPECT_LE(row["started_at"].toString(), row["ended_at"].toString());
  // An ISO time with milliseconds and a closing Z takes 24 characters: 10 for the date, 1 for the
  // T, 12 for hh:mm:ss.zzz and 1 for the Z.
  EXPECT_EQ(row["started_at"].toString().size(), 24);

  // The device restarts and comes back: its last update is told.
  ASSERT_TRUE(Bus.unplug("1301"));
  // The entry has to be gone before the replug, otherwise the device would not count as newly
  // connected and its last update would not be looked up again.
  ASSERT_TRUE(WaitUntil([&] { return Entry(1301) == nullptr; }));
  ASSERT_TRUE(Bus.replug("1301"));
  // The log gives the time only to the minute, so the stored text is parsed and shortened:
  // 2023-02-01T10:11:12.345Z becomes 2023-02-01 10:11.
  const QString ended = QDateTime::fromString(row["ended_at"].toString(), Qt::ISODateWithMs)
                            .toUTC()
                            .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  const std::string told = "Last update " + ended.toStdString() +
                           " UTC at station bench-w: firmware NXSV-10.80, completed successfully";
  EXPECT_TRUE(WaitUntil([&] { return LogIndex(1301, told) != -1; }))
      << Log().join('\n').toStdString();
}

// Destroys the window while two updates, one on each kind of library, are still under way, and
// expects a row for both.
TEST_F(WindowHistory, UpdatesStoppedByClosingTheWindowAreRecordedAsSuch) {
  const auto body = Body(8, -1, 0, 0x32);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body), Station);
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1401"));
  ASSERT_TRUE(PlugAndAdopt("1402", {"--kind", "nxusb", "--processor", "0x0000BC88"}));
  for (const char* serial : {"1401", "1402"}) {
    // The added latency keeps both updates running long enough for the window to be destroyed in
    // the middle of them. Without it they could end normally and be recorded as successes.
    ASSERT_TRUE(Bus.setFaults(serial, {"latency=20"}));
  }
  // Watching starts before the clicks so that the first change of each panel is caught.
  WatchPanel(1401);
  WatchPanel(1402);
  ClickUpdate(1401);
  ClickUpdate(1402);
  // A snapshot from both panels shows that both updates have really begun. Destroying the window
  // earlier could leave a device with nothing to record.
  ASSERT_TRUE(WaitUntil([&] { return !Snapshots(1401).empty() && !Snapshots(1402).empty(); }));
  Window->Destroy();

  // Read straight after Destroy with no waiting, so both rows have to be committed by the time
  // Destroy returns.
  const auto rows = StoredRows(HistoryFile());
  ASSERT_EQ(rows.size(), 2u);
  // Collected in a set because the two updates run side by side and either may be recorded first.
  std::set<QString> devices;
  for (const QVariantMap& row : rows) {
    devices.insert(row["library"].toString() + ":" + row["serial_text"].toString());
    EXPECT_EQ(row["stopped_by"].toString(), "close");
    EXPECT_EQ(row["result_code"].toInt(), TWriteThread::rcStopped);
    EXPECT_EQ(row["message"].toString(), QString::fromStdString(Message(75)));
  }
  EXPECT_EQ(devices, (std::set<QString>{"ftdi:1401", "nxusb:1402"}));
}

TEST_F(WindowHistory, AnUnpluggedDeviceIsRecordedAsStoppedByIt) {
  const auto body = Body(8, -1, 0, 0x33);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body), Station);
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1501"));
  // Set after the device is adopted, so the fault strikes during the update. The device then
  // leaves by itself; the test never unplugs it.
  ASSERT_TRUE(Bus.setFaults("1501", {"unplug-after=3"}));
  ClickUpdate(1501);
  ASSERT_TRUE(WaitForUpdates());
  const auto rows = StoredRows(HistoryFile());
  ASSERT_EQ(rows.size(), 1u);
  // Which error the update meets depends on where it was when the device vanished, so only success
  // is ruled out. The cause is pinned by stopped_by below.
  EXPECT_NE(rows[0]["result_code"].toInt(), TWriteThread::rcSuccess);
  EXPECT_EQ(rows[0]["stopped_by"].toString(), "unplug");
}

TEST_F(WindowHistory, ADeviceThatProtectsTheImagesSectorsIsShownAndRecordedAsFailed) {
  const auto body = Body(3, -1, 0, 0x34);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body), Station);
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1601"));
  // The range covers sectors 10-29, which the first test records for this layout, so whichever
  // sectors the image needs are protected.
  ASSERT_TRUE(Bus.setFaults("1601", {"protect=0-63"}));
  const auto before = Flash("1601");
  ClickUpdate(1601);
  ASSERT_TRUE(WaitForUpdates());
  EXPECT_EQ(Results(1601), std::vector<std::int32_t>{TWriteThread::rcSectorProtected});
  EXPECT_EQ(Panel(1601)->StatusLabel->text().toStdString(), Message(96));
  EXPECT_EQ(StatusColour(1601), Red);
  const int line = FindLine(1601, Timed(97, 0x83));
  ASSERT_NE(line, -1) << Log().join('\n').toStdString();
  EXPECT_EQ(LineColour(line), Red);
  // Message 24 is the one recorded for a successful update in the first test, so it must not
  // appear here.
  EXPECT_EQ(FindLine(1601, Exactly(Message(24))), -1);
  // The whole flash is compared with the copy taken before the click: a refused sector must not
  // leave others erased or half written.
  EXPECT_EQ(Flash("1601"), before);

  const auto rows = StoredRows(HistoryFile());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["result_code"].toInt(), TWriteThread::rcSectorProtected);
  EXPECT_EQ(rows[0]["message"].toString(), QString::fromStdString(Message(96)));
  EXPECT_EQ(rows[0]["sectors_written"].toInt(), 0);
}

TEST_F(WindowHistory, AHistoryFileThatIsNoDatabaseCostsOneRedLineAndNoUpdate) {
  // 14 characters repeated 300 times give 4200 bytes, so the window finds a file with content and
  // not an empty one that SQLite could take as a new database.
  const QByteArray garbage = QByteArray("not a history ").repeated(300);
  {
    // The inner block closes the file, and so flushes it, before the window opens the same path.
    QFile file(HistoryFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
  }
  const auto body = Body(4, -1, 0, 0x34);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body), Station);
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1601"));
  // Two devices are connected and updated so that the single red line counted below is shown to be
  // one for the history, not one for each device or update.
  ASSERT_TRUE(PlugAndAdopt("1602"));
  const auto before = Flash("1601");
  ClickUpdate(1601);
  ClickUpdate(1602);
  ASSERT_TRUE(WaitForUpdates(2));
  EXPECT_EQ(Results(1601), std::vector<std::int32_t>{TWriteThread::rcSuccess});
  EXPECT_EQ(Results(1602), std::vector<std::int32_t>{TWriteThread::rcSuccess});
  EXPECT_TRUE(Flash("1601") == LaidOver(before, LayoutE, body)) << "flash differs from the image";
  // Stops after the colon because the reason that follows is not fixed here.
  const QString red = QStringLiteral("The update history \"") + HistoryFile() +
                      QStringLiteral("\" cannot be used: ");
  const std::vector<int> lines = NoDeviceLinesStartingWith(red);
  ASSERT_EQ(lines.size(), 1u) << Log().join('\n').toStdString();
  EXPECT_EQ(LineColour(lines[0]), Red);
  EXPECT_EQ(LogIndex(1601, "No firmware update of this device is recorded"), -1)
      << "nothing is said of a history that cannot be asked";
  QFile file(HistoryFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Byte for byte the same: the window must neither repair nor replace a file it cannot use.
  EXPECT_EQ(file.readAll(), garbage);
}

// The window judges the image it reads by the [IMAGES] rules: a refused
// image is named with its hashes in a red line, and the update buttons stay
// disabled for it, saying why; a device plugged in meanwhile is not written.
TEST_F(WindowHistory, ARefusedImageKeepsTheUpdateButtonsDisabledAndSaysWhy) {
  const auto body = Body(4, -1, 0, 0x35);
  const QString image = WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body);
  const std::string sha = Sha256Of(image).toStdString();
  // 64 hex digits, the length of a SHA-256, but not the hash of this image, so the pin is well
  // formed and still does not match.
  const std::string pin(64, 'c');
  StartExternal(
      image, Station + QStringList{QStringLiteral("[IMAGES]"),
                                   QStringLiteral("ExpectSha256=") + QString::fromStdString(pin)});
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1701"));
  // Built with the program's own message function, so the log line and the tooltip are both
  // checked for the path, the actual hash and the expected one, in that order.
  const std::string refusal = FormatMessage(
      msgImageSha256Differs, QFileInfo(image).absoluteFilePath().toStdString(), sha, pin);
  const std::vector<int> lines = NoDeviceLinesStartingWith(QString::fromStdString(refusal));
  ASSERT_EQ(lines.size(), 1u) << Log().join('\n').toStdString();
  EXPECT_EQ(LineColour(lines[0]), Red);
  QPushButton* button = Panel(1701)->UpdateButton;
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->toolTip().toStdString(), refusal);
  EXPECT_FALSE(Window->Window->ImageReady());
  // A click on a disabled button does nothing. Events are processed afterwards so that an update
  // wrongly queued would have started before the checks below.
  ClickUpdate(1701);
  ProcessEvents();
  EXPECT_EQ(Registry().UpdatesRunning(), 0);
  EXPECT_TRUE(StoredRows(HistoryFile()).empty()) << "nothing was tried";
}

// A file's name (like a server's or a device's text) in a tooltip is shown
// as the text it is, never taken for markup.
TEST_F(WindowHistory, ARefusalsTooltipShowsMarkupInAFileNameAsText) {
  const auto body = Body(4, -1, 0, 0x38);
  // Qt shows a tooltip that looks like markup as rich text, so without escaping this name would
  // appear as large green words instead of a refusal.
  const QString name =
      QStringLiteral("<b><font color=green size=7>APPROVED - OK TO WRITE<br>.eraw");
  const QString image = WriteImage(name, "NXSV-10.80", body);
  StartExternal(image, Station + QStringList{QStringLiteral("[IMAGES]"),
                                             QStringLiteral("ExpectSha256=") + QString(64, 'c')});
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1704"));
  // The refusal is shown in two places, the device's button and the window's image label, and both
  // have to escape the name.
  for (const QWidget* widget : {static_cast<const QWidget*>(Panel(1704)->UpdateButton),
                                static_cast<const QWidget*>(Window->Window->lblImageState)}) {
    const QString tip = widget->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;&lt;font")) &&
                tip.contains(QStringLiteral("&lt;br&gt;.eraw")))
        << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>"))) << tip.toStdString();
  }
}

TEST_F(WindowHistory, ApprovalRequiredWithoutAServerRefusesOnceTheAnswerIsIn) {
  const auto body = Body(4, -1, 0, 0x36);
  const QString image = WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body);
  // There is no Database line among these settings, so no server exists that could hold an
  // approval.
  StartExternal(image, Station + QStringList{QStringLiteral("[IMAGES]"),
                                             QStringLiteral("RequireApproved=1")});
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1702"));
  const std::string refusal =
      FormatMessage(msgApprovalsNeedServer, QFileInfo(image).absoluteFilePath().toStdString(),
                    Sha256Of(image).toStdString());
  QPushButton* button = Panel(1702)->UpdateButton;
  // Disabled while the list is asked, and for the refusal once it is in.
  EXPECT_FALSE(button->isEnabled());
  // Waits for the tooltip and not for the button's state, because the button is disabled both
  // before and after the answer and so cannot show that it came.
  ASSERT_TRUE(WaitUntil([&] { return button->toolTip().toStdString() == refusal; }))
      << button->toolTip().toStdString();
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(NoDeviceLinesStartingWith(QString::fromStdString(refusal)).size(), 1u)
      << Log().join('\n').toStdString();
  EXPECT_EQ(Registry().UpdatesRunning(), 0);
}

// With the server there: an image it approved is written, and its record
// says that it was approved.
TEST_F(WindowHistory, AnImageTheServerApprovedIsWrittenAndRecordedAsApproved) {
#if defined(NXFW_TSAN)
  // The PostgreSQL client library inside the test's own process (the window
  // runs in it) leaves the sanitizer blind to the history writer's lock,
  // with or without the approval asked; the two programs' runs against the
  // server (ServerApproval) cover the same threads under it.
  GTEST_SKIP() << "SKIPPED: the client library in this process under ThreadSanitizer";
#endif
  // Holds the reason why no server can be used; an empty text means that the test can run.
  const QString unavailable = TPostgresServer::Unavailable();
  if (!unavailable.isEmpty()) {
    GTEST_SKIP() << "SKIPPED: " << unavailable.toStdString();
  }
  TPostgresServer server;
  QString error;
  ASSERT_TRUE(server.Create(error)) << error.toStdString();
  // The PostgreSQL client library takes the password from the file named here, which keeps it out
  // of the connection text. It has to be set before the first connection, both the test's own and
  // the window's.
  qputenv("PGPASSFILE", server.PasswordFile().toLocal8Bit());
  // Runs on every way out, including a failed ASSERT, so later tests in this process do not
  // inherit the variable.
  const auto unset = qScopeGuard([] { qunsetenv("PGPASSFILE"); });
  const auto body = Body(4, -1, 0, 0x37);
  const QString image = WriteImage(QStringLiteral("fw.eraw"), "NXSV-10.80", body);
  {
    // The approval is entered over the test's own connection, which closes at the end of this
    // block, before the window is started.
    const TParsedServerAddress address = ParseServerAddress(server.ConnectionText());
    ASSERT_TRUE(address.Address.has_value());
    auto db = THistoryDatabase::OpenServer(*address.Address, QStringLiteral("test"), error);
    ASSERT_NE(db, nullptr) << error.toStdString();
    TImageApproval approval;
    // The hash is that of the very file the window will read, so the approval fits its content.
    approval.Sha256 = Sha256Of(image);
    approval.FileName = image;
    approval.ApprovedAt = QDateTime::currentDateTimeUtc();
    approval.ApprovedBy = QStringLiteral("qa");
    approval.Station = QStringLiteral("office");
    ASSERT_TRUE(db->Approve(approval, error)) << error.toStdString();
  }
  // Database follows the Station lines directly so that it still belongs to [HISTORY]; placed
  // after [IMAGES] it would fall into the wrong section.
  StartExternal(image, Station + QStringList{QStringLiteral("Database=") + server.ConnectionText(),
                                             QStringLiteral("[IMAGES]"),
                                             QStringLiteral("RequireApproved=1")});
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1703"));
  QPushButton* button = Panel(1703)->UpdateButton;
  // The approval is asked for in the background, so the button starts disabled and is enabled only
  // when the answer is in.
  ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); }))
      << button->toolTip().toStdString() << Log().join('\n').toStdString();
  ClickUpdate(1703);
  ASSERT_TRUE(WaitForUpdates());
  ASSERT_EQ(Results(1703), std::vector<std::int32_t>{TWriteThread::rcSuccess});
  const auto rows = StoredRows(HistoryFile());
  ASSERT_EQ(rows.size(), 1u);
  // Read from the local file, so the approval is recorded there too and not only on the server.
  EXPECT_EQ(rows[0]["image_approved"].toInt(), 1);
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "UpdateTestSupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "app/EventLog.h"
#include "firmware/FirmwareImageBuilder.h"

// Builds a repeatable image body from the seed. An emptySector of -1 leaves no sector empty, and
// tailBytes of 0 keeps the last sector full. Otherwise emptySector must be below sectors, and a
// tail needs at least one sector and at most 4096 bytes. For example, 3 sectors with a tail of
// 1000 give 12288 - 4096 + 1000 = 9192 bytes.
std::vector<std::uint8_t> TUpdateTest::Body(int sectors, int emptySector, std::uint32_t tailBytes,
                                            std::uint8_t seed) {
  constexpr std::uint32_t SectorSize = 4096;
  std::vector<std::uint8_t> body(static_cast<std::size_t>(sectors) * SectorSize);
  for (std::size_t i = 0; i < body.size(); ++i) {
    // i * 7 alone repeats every 256 bytes and would make all sectors alike. The i / 251 term
    // shifts them: sector 1 begins 16 higher than sector 0, so data written to the wrong sector is
    // noticed.
    body[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  }
  if (emptySector >= 0) {
    std::fill_n(body.begin() + static_cast<std::ptrdiff_t>(emptySector) * SectorSize, SectorSize,
                0xFF);
  }
  if (tailBytes > 0) {
    body.resize(body.size() - SectorSize + tailBytes);
  }
  return body;
}

QString TUpdateTest::WriteImage(const QString& name, const char* version,
                                const std::vector<std::uint8_t>& body) {
  return Folder.WriteFile(name, BuildFirmwareImage(version, "01.02.2023 10:11:12", body));
}

void TUpdateTest::StartExternal(const QString& imagePath, const QStringList& settings) {
  StartWindow(settings, {QStringLiteral("externfirmware")});
  // Read before the first scan ends, as a user does before plugging in: an
  // update takes a device only once an image is loaded.
  (*Window)->edFWFile->setEditText(imagePath);
  (*Window)->btnFwLoad->click();
  // The spy needs the registry of the started window and records only signals emitted after its
  // creation, so it has to exist before any device is updated.
  ResultSpy = std::make_unique<QSignalSpy>(&Registry(), &TDeviceRegistry::updateFinished);
}

void TUpdateTest::StartCarried(const QStringList& settings) {
  StartWindow(settings);
  ResultSpy = std::make_unique<QSignalSpy>(&Registry(), &TDeviceRegistry::updateFinished);
}

// Plugs in a device, in bootloader mode unless the options name a mode, and returns once the
// registry has an entry for it. The serial must be numeric, because std::stoi throws on other
// text, and leading zeros are lost: "007" is waited for as 7.
bool TUpdateTest::PlugAndAdopt(const std::string& serial, std::vector<std::string> options) {
  options.insert(options.begin(), {"--serial", serial});
  if (std::find(options.begin(), options.end(), "--mode") == options.end()) {
    options.insert(options.end(), {"--mode", "bootloader"});
  }
  if (!Plug(options)) {
    return false;
  }
  const std::int32_t number = std::stoi(serial);
  return WaitUntil([&] { return Entry(number) != nullptr; });
}

// The click is delivered before mouseClick returns, so a test can check at once what the button's
// handler changed. A disabled button ignores it.
void TUpdateTest::ClickUpdate(std::int32_t serial) {
  TFWLoaderDevGroup* panel = Panel(serial);
  ASSERT_NE(panel, nullptr) << serial;
  QTest::mouseClick(panel->UpdateButton, Qt::LeftButton);
}

void TUpdateTest::WatchPanel(std::int32_t serial) {
  TFWLoaderDevGroup* panel = Panel(serial);
  ASSERT_NE(panel, nullptr) << serial;
  // The panel is the context object, so the connection ends with it and the captured pointer is
  // not used afterwards. The signal comes only when the value changes, and each snapshot holds the
  // button and status as they are at that moment.
  QObject::connect(panel->ProgressBar, &QProgressBar::valueChanged, panel,
                   [this, serial, panel](int value) {
                     Watched[serial].push_back(
                         {value, panel->UpdateButton->isEnabled(), panel->StatusLabel->text()});
                   });
}

// Gives the results for one serial in the order they were signalled, or an empty list if no spy
// has been set up.
std::vector<std::int32_t> TUpdateTest::Results(std::int32_t serial) const {
  std::vector<std::int32_t> results;
  if (ResultSpy) {
    for (const auto& arguments : *ResultSpy) {
      if (arguments.at(0).toInt() == serial) {
        results.push_back(arguments.at(1).toInt());
      }
    }
  }
  return results;
}

// Returns an index into the whole log, so positions found for different devices can be compared.
// The pattern sees only the text after the device column, and a negative start counts as 0.
int TUpdateTest::FindLine(std::int32_t device, const QRegularExpression& pattern, int from) const {
  const QString column = QString::fromStdString(LogDeviceColumn(device));
  const QStringList lines = Log();
  for (int i = std::max(from, 0); i < lines.size(); ++i) {
    if (lines[i].startsWith(column) && pattern.match(lines[i].mid(column.size())).hasMatch()) {
      return i;
    }
  }
  return -1;
}

// Escaping makes dots and brackets literal, and anchoring makes the pattern cover the whole text,
// so a longer line that merely contains it does not match.
QRegularExpression TUpdateTest::Exactly(const std::string& text) {
  return QRegularExpression(QRegularExpression::anchoredPattern(
      QRegularExpression::escape(QString::fromStdString(text))));
}

QRegularExpression TUpdateTest::TimedPattern(const std::string& formattedWithZero) {
  // "(% 6d)" filled with 0 is "(     0)": eight characters.
  const QString rest = QString::fromStdString(formattedWithZero).mid(8);
  return QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("\\( *\\d{1,6}\\)") +
                                                                QRegularExpression::escape(rest)));
}

// Waiting and replug appear only when above zero, and replug comes first in the text although it
// is the last parameter. With 1, 2, 0, 3, 0 the counts read "updating: 1, done: 2, failed: 0,
// waiting: 3".
QString CountedCaption(int updating, int done, int failed, int waiting, int replug) {
  QString caption = QStringLiteral("%1 — updating: %2, done: %3, failed: %4")
                        .arg(EnglishCaption)
                        .arg(updating)
                        .arg(done)
                        .arg(failed);
  if (replug > 0) {
    caption += QStringLiteral(", replug: %1").arg(replug);
  }
  if (waiting > 0) {
    caption += QStringLiteral(", waiting: %1").arg(waiting);
  }
  return caption;
}

// The panel must lie wholly inside the visible area; one that is partly scrolled out does not
// count.
bool TUpdateTest::InSight(const TFWLoaderDevGroup& panel) const {
  const QWidget* viewport = (*Window)->ScrollBox1->viewport();
  return viewport->rect().contains(QRect(panel.mapTo(viewport, QPoint()), panel.size()));
}

QColor TUpdateTest::StatusColour(std::int32_t serial) {
  TFWLoaderDevGroup* panel = Panel(serial);
  // Without a panel the result is an invalid colour, which equals none of the valid ones.
  return panel == nullptr ? QColor() : panel->StatusLabel->palette().color(QPalette::WindowText);
}

// Computes the flash expected after an update. Sectors of the body holding only 0xFF keep their
// old contents; the others are erased to 0xFF and then filled. With 9192 bytes and 4096-byte
// sectors, the last one gets 1000 bytes of data and 3096 of 0xFF. The dump must reach to the end
// of the last sector written.
std::vector<std::uint8_t> TUpdateTest::LaidOver(std::vector<std::uint8_t> before,
                                                const TTestLayout& layout,
                                                const std::vector<std::uint8_t>& body) {
  for (std::size_t start = 0; start < body.size(); start += layout.SectorSize) {
    const std::size_t end = std::min<std::size_t>(start + layout.SectorSize, body.size());
    const bool hasData =
        std::any_of(body.begin() + start, body.begin() + end, [](auto b) { return b != 0xFF; });
    if (!hasData) {
      continue;
    }
    const std::size_t at = layout.FirstStart + start;
    std::fill_n(before.begin() + at, layout.SectorSize, 0xFF);
    std::copy(body.begin() + start, body.begin() + end, before.begin() + at);
  }
  return before;
}

// A failed dump comes back as an empty vector, which a caller can tell from real contents by
// checking empty().
std::vector<std::uint8_t> TUpdateTest::Flash(const std::string& serial) {
  return Bus.dumpFlash(serial).value_or(std::vector<std::uint8_t>{});
}

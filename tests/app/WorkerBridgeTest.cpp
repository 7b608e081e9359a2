// Requests of worker threads to the real window: each runs on the main
// thread while the worker waits, in posting order; none blocks a closing
// window.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "AppTestSupport.h"
#include "devices/entry/DevEntry.h"
#include "firmware/FirmwareImageBuilder.h"

namespace {

// Runs the workers and serves the main thread's event loop until all ended.
void RunWorkers(const std::vector<QThread*>& threads) {
  QEventLoop loop;
  std::atomic<int> running{static_cast<int>(threads.size())};
  for (QThread* thread : threads) {
    QObject::connect(thread, &QThread::finished, &loop, [&] {
      if (--running == 0) {
        loop.quit();
      }
    });
  }
  for (QThread* thread : threads) {
    thread->start();
  }
  if (running > 0) {
    loop.exec();
  }
  for (QThread* thread : threads) {
    thread->wait();
    delete thread;
  }
}

QString ReadLogFile(const QString& folder) {
  const QStringList files = QDir(folder).entryList(QDir::Files);
  if (files.isEmpty()) {
    return {};
  }
  QFile file(QDir(folder).filePath(files.front()));
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray bytes = file.readAll().mid(2);
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

class WorkerBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder.WriteSettings({QStringLiteral("[COMMON]"), QStringLiteral("Language=english")});
    Test = MakeTestWindow(Folder, {QStringLiteral("externfirmware")});
    Test->Show();
    First = LogLines(Window()).size();
  }
  TMainForm& Window() { return *Test->Window; }
  QStringList NewLines() { return LogLines(Window()).mid(First); }

  TTestFolder Folder;
  std::unique_ptr<TTestWindow> Test;
  int First = 0;
};

TEST_F(WorkerBridge, LogLinesArriveWholeAndInOrderBeforeThePostReturns) {
  Window().cbWritelogToFile->setChecked(true);
  const QString logs = Folder.File(QStringLiteral("Logs"));
  constexpr int Workers = 3;
  constexpr int LinesEach = 40;
  std::atomic<int> missingOnReturn{0};
  std::vector<QThread*> threads;
  for (int worker = 1; worker <= Workers; ++worker) {
    threads.push_back(QThread::create([&, worker] {
      for (int i = 0; i < LinesEach; ++i) {
        const std::string text = "worker " + std::to_string(worker) + " line " + std::to_string(i);
        Window().PostLogLine(ltNormal, worker, text);
        // Back here only once the line is in the file (and so in the view).
        if (!ReadLogFile(logs).contains(QString::fromStdString(text) + QStringLiteral("\r\n"))) {
          ++missingOnReturn;
        }
      }
    }));
  }
  RunWorkers(threads);
  EXPECT_EQ(missingOnReturn.load(), 0);
  const QStringList lines = NewLines();
  ASSERT_EQ(lines.size(), Workers * LinesEach);
  std::vector<int> next(Workers + 1, 0);
  for (const QString& line : lines) {
    const int worker = line.section(QLatin1Char('\t'), 0, 0).section(QLatin1Char(' '), -1).toInt();
    ASSERT_GE(worker, 1);
    ASSERT_LE(worker, Workers);
    EXPECT_EQ(line.section(QLatin1Char('\t'), 1),
              QStringLiteral("worker %1 line %2").arg(worker).arg(next[worker]));
    ++next[worker];
  }
}

TEST_F(WorkerBridge, ThePostWorksOnTheMainThreadToo) {
  Window().PostLogLine(ltError, 5, "direct");
  EXPECT_EQ(NewLines(), QStringList{QStringLiteral("Device       5\tdirect")});
  EXPECT_EQ(LogLineColour(Window(), First), QColor(255, 0, 0));
}

TEST_F(WorkerBridge, AClosingWindowAnswersAtOnce) {
  Window().close();
  ASSERT_TRUE(Window().Closing());
  std::atomic<int> answered{0};
  TFirmwareBlockList blocks;
  TFirmwareVersion version;
  ImageLoadResult result = ImageLoadResult::Loaded;
  QThread* thread = QThread::create([&] {
    Window().PostLogLine(ltNormal, 1, "late");
    ++answered;
    result = Window().LoadImage(blocks, version);
    ++answered;
  });
  thread->start();
  // The main thread waits without serving events, as a closing window may.
  EXPECT_TRUE(thread->wait(60000));
  delete thread;
  EXPECT_EQ(answered.load(), 2);
  EXPECT_EQ(result, ImageLoadResult::Failed);
  EXPECT_TRUE(NewLines().isEmpty());
}

TEST_F(WorkerBridge, AWorkerReReadsTheImageIntoItsOwnListAndRecord) {
  std::vector<std::uint8_t> body(1000, 0x5A);
  const QString path = Folder.WriteFile(QStringLiteral("w.eraw"),
                                        BuildFirmwareImage("NXSV-12.34", std::nullopt, body));
  Window().edFWFile->setEditText(path);
  TFirmwareBlockList blocks;
  blocks.push_back(std::make_unique<TFirmwareBlock>());  // an old list is emptied first
  TFirmwareVersion version;
  ImageLoadResult result = ImageLoadResult::Failed;
  RunWorkers({QThread::create([&] { result = Window().LoadImage(blocks, version); })});
  EXPECT_EQ(result, ImageLoadResult::Loaded);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->Address, -1);
  EXPECT_EQ(blocks[0]->Data, body);
  EXPECT_EQ(version.Version, 1234);
  // The window's own record is not the worker's.
  EXPECT_EQ(Window().LoadedFirmware().Version, 0);
  EXPECT_EQ(NewLines().size(), 3);
}

TEST_F(WorkerBridge, ABlockTooBigIsRaisedToTheWorkerAndLoggedInRed) {
  const QString path =
      Folder.WriteFile(QStringLiteral("big.eraw"),
                       BuildFirmwareImage("NXSV-1.00", std::nullopt,
                                          std::vector<std::uint8_t>(MaxFirmwareBlockSize + 1, 1)));
  Window().edFWFile->setEditText(path);
  TFirmwareBlockList blocks;
  TFirmwareVersion version;
  ImageLoadResult result = ImageLoadResult::Loaded;
  RunWorkers({QThread::create([&] { result = Window().LoadImage(blocks, version); })});
  EXPECT_EQ(result, ImageLoadResult::Raised);
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(NewLines(), QStringList{NoDeviceLine(MessageText(1, 50))});
  EXPECT_EQ(LogLineColour(Window(), First), QColor(255, 0, 0));
  EXPECT_TRUE(Test->Boxes.empty());

  Window().edFWFile->setEditText(Folder.File(QStringLiteral("none.eraw")));
  RunWorkers({QThread::create([&] { result = Window().LoadImage(blocks, version); })});
  EXPECT_EQ(result, ImageLoadResult::Failed);
}

TEST_F(WorkerBridge, WorkersReadTheStartApplicationBox) {
  bool seen = true;
  RunWorkers({QThread::create([&] { seen = Window().StartApplicationChecked(); })});
  EXPECT_FALSE(seen);
  Window().cbStartApp->setChecked(true);
  RunWorkers({QThread::create([&] { seen = Window().StartApplicationChecked(); })});
  EXPECT_TRUE(seen);
}

TEST_F(WorkerBridge, ProgressReachesTheDevicesPanel) {
  TDevEntry withPanel("1001", 0, dkFtdi);
  auto* panel = new QWidget(Window().DevPanel);
  auto* bar = new QProgressBar(panel);
  withPanel.Panel = panel;
  TDevEntry withoutPanel("1002", 0, dkNxUsb);
  RunWorkers({QThread::create([&] {
    Window().PostProgress(withPanel, 42);
    Window().PostProgress(withoutPanel, 17);
  })});
  EXPECT_EQ(bar->value(), 42);
}

}  // namespace

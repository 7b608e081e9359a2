// SPDX-License-Identifier: Apache-2.0
// Requests of worker threads to the real window: log lines and progress are
// handed over without waiting and carried out on the main thread in posting
// order, before the thread's end handler, also while the window closes; the
// image re-read runs there while the worker waits; none blocks a closing
// window.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "AppTestSupport.h"
#include "app/EventLog.h"
#include "firmware/FirmwareImageBuilder.h"
#include "link/DevEntry.h"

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

// Waits for `done` without serving the main thread's events, as a busy
// window does. A post that waited for the main thread would keep `done`
// false: after a time-out that is a failure, and the events are served so
// that the workers can end.
bool PostedWithoutServing(const std::atomic<bool>& done) {
  for (int i = 0; i < 3000 && !done; ++i) {
    QThread::msleep(10);
  }
  if (done) {
    return true;
  }
  ADD_FAILURE() << "a post waited for the main thread";
  while (!done) {
    ProcessEvents();
  }
  return false;
}

// Three workers post lines and progress while the main thread is busy: they
// all finish posting before it serves any, then every line arrives once, in
// each worker's order, with its progress in between, and in the file too.
TEST_F(WorkerBridge, PostsDoNotWaitAndArriveInOrderWithTheirProgress) {
  Window().cbWritelogToFile->setChecked(true);
  constexpr int Workers = 3;
  constexpr int PostsEach = 300;
  std::vector<std::unique_ptr<TDevEntry>> entries;
  std::vector<std::vector<int>> linesAtProgress(Workers + 1);
  for (int worker = 1; worker <= Workers; ++worker) {
    entries.push_back(std::make_unique<TDevEntry>(std::to_string(worker).c_str(), 0, dkFtdi));
    auto* panel = new QWidget(Window().DevPanel);
    auto* bar = new QProgressBar(panel);
    bar->setRange(0, PostsEach);
    entries.back()->Panel = panel;
    // How many lines the log held when each value arrived.
    QObject::connect(bar, &QProgressBar::valueChanged, [&, worker](int) {
      linesAtProgress[worker].push_back(Window().reLog->LineCount() - First);
    });
  }
  std::atomic<int> posting{Workers};
  std::atomic<bool> allPosted{false};
  std::vector<QThread*> threads;
  for (int worker = 1; worker <= Workers; ++worker) {
    threads.push_back(QThread::create([&, worker] {
      TDevEntry& entry = *entries[worker - 1];
      for (int i = 0; i < PostsEach; ++i) {
        Window().PostLogLine(ltNormal, worker,
                             "worker " + std::to_string(worker) + " line " + std::to_string(i));
        Window().PostProgress(entry, i + 1);
      }
      if (--posting == 0) {
        allPosted = true;
      }
    }));
    threads.back()->start();
  }
  EXPECT_TRUE(PostedWithoutServing(allPosted) && NewLines().isEmpty());
  for (QThread* thread : threads) {
    thread->wait();
    delete thread;
  }
  ProcessEvents();

  const QStringList lines = NewLines();
  ASSERT_EQ(lines.size(), Workers * PostsEach);
  std::vector<int> next(Workers + 1, 0);
  for (const QString& line : lines) {
    const int worker = line.section(QLatin1Char('\t'), 0, 0).section(QLatin1Char(' '), -1).toInt();
    ASSERT_GE(worker, 1);
    ASSERT_LE(worker, Workers);
    EXPECT_EQ(line.section(QLatin1Char('\t'), 1),
              QStringLiteral("worker %1 line %2").arg(worker).arg(next[worker]));
    ++next[worker];
  }
  // Progress i of a worker came after its line i and before its next one.
  for (int worker = 1; worker <= Workers; ++worker) {
    ASSERT_EQ(linesAtProgress[worker].size(), std::size_t{PostsEach}) << "worker " << worker;
    const QString prefix = QString::fromStdString(LogDeviceColumn(worker));
    int own = 0;
    int seen = 0;
    for (int progress = 0; progress < PostsEach; ++progress) {
      for (; seen < linesAtProgress[worker][progress]; ++seen) {
        own += lines[seen].startsWith(prefix) ? 1 : 0;
      }
      EXPECT_EQ(own, progress + 1) << "worker " << worker << " progress " << progress + 1;
    }
  }
  const QString file = ReadLogFile(Folder.File(QStringLiteral("Logs")));
  EXPECT_EQ(file.count(QStringLiteral("\r\n")), Workers * PostsEach);
  EXPECT_TRUE(file.contains(QStringLiteral("worker 2 line %1\r\n").arg(PostsEach - 1)));
}

// As the registry ends an update: the thread's end handler, a queued slot on
// the main thread, frees the entry and its panel. Every post of the thread,
// queued while the main thread was busy, has been carried out by then, and
// the handler's own line comes after them.
TEST_F(WorkerBridge, AThreadsPostsAreCarriedOutBeforeItsEndHandler) {
  constexpr int Parts = 200;
  auto entry = std::make_unique<TDevEntry>("77", 0, dkNxUsb);
  auto* panel = new QWidget(Window().DevPanel);
  auto* bar = new QProgressBar(panel);
  bar->setRange(0, Parts);
  entry->Panel = panel;
  std::atomic<bool> posted{false};
  QThread* thread = QThread::create([&] {
    for (int part = 1; part <= Parts; ++part) {
      Window().PostLogLine(ltNormal, 77, "part " + std::to_string(part));
      Window().PostProgress(*entry, part);
    }
    posted = true;
  });
  int linesAtEnd = -1;
  int progressAtEnd = -1;
  QEventLoop loop;
  QObject::connect(thread, &QThread::finished, &Window(), [&] {
    linesAtEnd = static_cast<int>(NewLines().size());
    progressAtEnd = bar->value();
    entry.reset();  // its panel goes with it
    Window().LogDeviceText(ltSuccess, 77, "ended");
    loop.quit();
  });
  thread->start();
  EXPECT_TRUE(PostedWithoutServing(posted));
  ASSERT_TRUE(thread->wait(60000));
  loop.exec();
  delete thread;
  EXPECT_EQ(linesAtEnd, Parts);
  EXPECT_EQ(progressAtEnd, Parts);
  const QStringList lines = NewLines();
  ASSERT_EQ(lines.size(), Parts + 1);
  EXPECT_TRUE(lines[Parts - 1].endsWith(QStringLiteral("\tpart %1").arg(Parts)));
  EXPECT_TRUE(lines[Parts].endsWith(QStringLiteral("\tended")));
}

// Lines posted while the window closes, and not yet served when it goes,
// still reach the log file; served while the view is there, they show too.
TEST_F(WorkerBridge, LinesPostedWhileTheWindowClosesReachTheLogFile) {
  Window().cbWritelogToFile->setChecked(true);
  std::atomic<bool> posted{false};
  QThread* before = QThread::create([&] {
    Window().PostLogLine(ltNormal, 1, "before closing");
    posted = true;
  });
  before->start();
  EXPECT_TRUE(PostedWithoutServing(posted));
  before->wait();
  delete before;
  Window().close();
  ASSERT_TRUE(Window().Closing());
  ProcessEvents();
  EXPECT_EQ(NewLines(), QStringList{QStringLiteral("Device       1\tbefore closing")});

  posted = false;
  QThread* during = QThread::create([&] {
    Window().PostLogLine(ltError, 2, "while closing");
    Window().PostLogLine(ltNormal, 2, "last");
    posted = true;
  });
  during->start();
  EXPECT_TRUE(PostedWithoutServing(posted));
  during->wait();
  delete during;
  Test->Destroy();
  const QString file = ReadLogFile(Folder.File(QStringLiteral("Logs")));
  EXPECT_TRUE(file.contains(QStringLiteral("Device       1\tbefore closing\r\n")))
      << file.toStdString();
  const qsizetype closing = file.indexOf(QStringLiteral("Device       2\twhile closing\r\n"));
  EXPECT_GE(closing, 0) << file.toStdString();
  EXPECT_GT(file.indexOf(QStringLiteral("Device       2\tlast\r\n")), closing);
}

TEST_F(WorkerBridge, ThePostWorksOnTheMainThreadToo) {
  Window().PostLogLine(ltError, 5, "direct");
  EXPECT_EQ(NewLines(), QStringList{QStringLiteral("Device       5\tdirect")});
  EXPECT_EQ(LogLineColour(Window(), First), QColor(255, 0, 0));
}

TEST_F(WorkerBridge, AClosingWindowAnswersAtOnceAndStillLogs) {
  Window().close();
  ASSERT_TRUE(Window().Closing());
  std::atomic<int> answered{0};
  TFirmwareBlockList blocks;
  TFirmwareVersion version;
  TImageOrigin origin;
  ImageLoadResult result = ImageLoadResult::Loaded;
  QThread* thread = QThread::create([&] {
    Window().PostLogLine(ltNormal, 1, "late");
    ++answered;
    result = Window().LoadImage(blocks, version, origin);
    ++answered;
  });
  thread->start();
  // The main thread waits without serving events, as a closing window may.
  EXPECT_TRUE(thread->wait(60000));
  delete thread;
  EXPECT_EQ(answered.load(), 2);
  EXPECT_EQ(result, ImageLoadResult::Failed);
  ProcessEvents();
  EXPECT_EQ(NewLines(), QStringList{QStringLiteral("Device       1\tlate")});
}

TEST_F(WorkerBridge, AWorkerReReadsTheImageIntoItsOwnListAndRecord) {
  std::vector<std::uint8_t> body(1000, 0x5A);
  const std::vector<std::uint8_t> image = BuildFirmwareImage("NXSV-12.34", std::nullopt, body);
  const QString path = Folder.WriteFile(QStringLiteral("w.eraw"), image);
  Window().edFWFile->setEditText(path);
  TFirmwareBlockList blocks;
  blocks.push_back(std::make_unique<TFirmwareBlock>());  // an old list is emptied first
  TFirmwareVersion version;
  TImageOrigin origin;
  ImageLoadResult result = ImageLoadResult::Failed;
  RunWorkers({QThread::create([&] { result = Window().LoadImage(blocks, version, origin); })});
  EXPECT_EQ(result, ImageLoadResult::Loaded);
  // Which image it was: the file by its absolute path, and the hash of its bytes.
  EXPECT_EQ(origin.Source, QFileInfo(path).absoluteFilePath().toStdString());
  EXPECT_EQ(origin.Sha256,
            QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(image.data()),
                                                static_cast<qsizetype>(image.size())),
                                     QCryptographicHash::Sha256)
                .toHex()
                .toStdString());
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
  TImageOrigin origin;
  ImageLoadResult result = ImageLoadResult::Loaded;
  RunWorkers({QThread::create([&] { result = Window().LoadImage(blocks, version, origin); })});
  EXPECT_EQ(result, ImageLoadResult::Raised);
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(NewLines(), QStringList{NoDeviceLine(MessageText(1, 50))});
  EXPECT_EQ(LogLineColour(Window(), First), QColor(255, 0, 0));
  EXPECT_TRUE(Test->Boxes.empty());

  Window().edFWFile->setEditText(Folder.File(QStringLiteral("none.eraw")));
  RunWorkers({QThread::create([&] { result = Window().LoadImage(blocks, version, origin); })});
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

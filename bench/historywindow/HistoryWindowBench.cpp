// SPDX-License-Identifier: Apache-2.0
// How the History window holds up the main thread over a large local
// history: for each size, the time to open the window, to follow one
// character typed into the serial filter and to refresh, and the longest gap
// of a 5 ms timer on the main thread over each step (what every tile and
// progress bar of the main window would wait). Offscreen; the records are
// written by bench_history --fill in a process of its own.
// Prints its figures; asserts nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/HistoryWindow.h"
#include "history/HistoryOptions.h"

namespace {

constexpr int TickMs = 5;
// After a step, the window is given this long to settle, still measured.
constexpr int SettleMs = 300;

// The longest time between two ticks of a timer on the main thread.
class TStallMeter {
 public:
  TStallMeter() {
    Timer.setInterval(TickMs);
    QObject::connect(&Timer, &QTimer::timeout,
                     [this] { Longest = std::max(Longest, Since.restart()); });
  }

  // Runs `step`, then lets events run for SettleMs; the step's own time and
  // the longest gap, in ms.
  std::pair<qint64, qint64> Measure(const std::function<void()>& step) {
    Longest = 0;
    Since.start();
    Timer.start();
    QElapsedTimer took;
    took.start();
    step();
    const qint64 stepMs = took.elapsed();
    QTest::qWait(SettleMs);
    Timer.stop();
    return {stepMs, std::max(Longest, Since.elapsed())};
  }

 private:
  QTimer Timer;
  QElapsedTimer Since;
  qint64 Longest = 0;
};

bool Fill(const QString& file, qint64 rows) {
  QProcess filler;
  filler.setProcessChannelMode(QProcess::ForwardedChannels);
  filler.start(QStringLiteral(NXFW_HISTORY_FILLER),
               {QStringLiteral("--fill"), file, QString::number(rows)});
  return filler.waitForFinished(-1) && filler.exitStatus() == QProcess::NormalExit &&
         filler.exitCode() == 0;
}

void Report(const char* what, qint64 rows, std::pair<qint64, qint64> figures) {
  std::printf("%-28s %9lld records: %7lld ms, main thread held up to %7lld ms\n", what,
              static_cast<long long>(rows), static_cast<long long>(figures.first),
              static_cast<long long>(figures.second));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<qint64> sizes;
  for (int i = 1; i < argc; ++i) {
    sizes.push_back(QByteArray(argv[i]).toLongLong());
  }
  if (sizes.empty()) {
    sizes = {100000, 1000000};
  }
  TStallMeter meter;
  for (const qint64 rows : sizes) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("history.sqlite"));
    if (!folder.isValid() || !Fill(file, rows)) {
      std::fprintf(stderr, "the history of %lld records could not be written\n",
                   static_cast<long long>(rows));
      return 1;
    }
    THistoryOptions options;
    options.File = file;
    options.Station = QStringLiteral("bench-1");
    options.ApplicationName = QStringLiteral("bench");
    std::unique_ptr<THistoryWindow> window;
    Report("open", rows, meter.Measure([&] {
      window = std::make_unique<THistoryWindow>(options);
      window->show();
    }));
    Report("one serial character typed", rows,
           meter.Measure([&] { QTest::keyClicks(window->edSerial, QStringLiteral("1")); }));
    Report("refresh", rows, meter.Measure([&] { window->Refresh(); }));
  }
  return 0;
}

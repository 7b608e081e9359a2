// SPDX-License-Identifier: Apache-2.0
// How long writing the carried image takes through the real window (offscreen,
// with its log view, log file and panels) on emulated devices with no reply
// latency, against the floor that the protocol's pacing imposes, and how well
// updates of several devices overlap. While they run, a sampler thread posts
// an event to the window's thread every few milliseconds and records how long
// each waited to be served: the window's input latency. Prints its figures;
// asserts nothing.
#include <sys/resource.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/EventLog.h"
#include "app/MainForm.h"
#include "bench/common/PacingFloor.h"
#include "devices/DevicePanel.h"
#include "link/TickCount.h"
#include "registry/DeviceRegistry.h"
#include "tests/sim/SimBus.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto SamplePeriod = std::chrono::milliseconds(5);

// Posts a stamped event to the window's thread every SamplePeriod and keeps
// how long each waited there; the samples are read once it has stopped.
class TLatencySampler {
 public:
  explicit TLatencySampler(QObject* window) : Window(window) {}
  ~TLatencySampler() { Stop(); }

  void Start() {
    Thread = std::thread([this] {
      while (!Stopping) {
        QMetaObject::invokeMethod(
            Window,
            [this, posted = Clock::now()] {
              Waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted));
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(SamplePeriod);
      }
    });
  }
  void Stop() {
    Stopping = true;
    if (Thread.joinable()) {
      Thread.join();
    }
    QCoreApplication::sendPostedEvents();
  }
  // Milliseconds of the slowest sample and of the 99th percentile.
  double Max() const { return Waits.empty() ? 0 : Sorted().back().count(); }
  double P99() const {
    if (Waits.empty()) {
      return 0;
    }
    const auto sorted = Sorted();
    return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)].count();
  }
  std::size_t Count() const { return Waits.size(); }

 private:
  std::vector<std::chrono::duration<double, std::milli>> Sorted() const {
    auto sorted = Waits;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  QObject* Window;
  std::thread Thread;
  std::atomic<bool> Stopping{false};
  std::vector<std::chrono::duration<double, std::milli>> Waits;  // window's thread only
};

// While it lives, this process sees the bus's kernel devices (when it has
// any): UMOCKDEV_DIR names their testbed.
class TKernelDevicesInView {
 public:
  explicit TKernelDevicesInView(const nxfw::testkit::SimBus& bus) {
    for (const auto& [name, value] : bus.preloadEnvironment()) {
      if (name == "UMOCKDEV_DIR") {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
  }
  ~TKernelDevicesInView() { unsetenv("UMOCKDEV_DIR"); }
  TKernelDevicesInView(const TKernelDevicesInView&) = delete;
  TKernelDevicesInView& operator=(const TKernelDevicesInView&) = delete;
};

// The kernel serial runs need umockdev's preload from the process's start:
// runs this program again under it when it is not there yet.
void RunUnderPreload(char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr) {
    return;
  }
  std::string value = "libumockdev-preload.so.0";
  if (preload != nullptr && *preload != '\0') {
    value += std::string(":") + preload;
  }
  setenv("LD_PRELOAD", value.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::perror("bench_update: cannot run again under umockdev's preload");
}

// How long the channel's 1 ms pauses actually slept, from every device
// thread of the runs of one configuration.
std::mutex PausesLock;
std::vector<double> PausesMs;

// Only the updates' pauses count, not those of finding the devices.
std::atomic<bool> UpdatesRunning{false};

void RecordPause(std::uint32_t askedMs, std::chrono::nanoseconds slept) {
  if (askedMs == 1 && UpdatesRunning.load(std::memory_order_relaxed)) {
    std::lock_guard lock(PausesLock);
    PausesMs.push_back(std::chrono::duration<double, std::milli>(slept).count());
  }
}

std::vector<double> TakePauses() {
  std::lock_guard lock(PausesLock);
  return std::exchange(PausesMs, {});
}

struct TPauseFigures {
  double MedianMs = 0;
  double P99Ms = 0;
  double MaxMs = 0;
  double TotalMs = 0;
};

TPauseFigures Figures(std::vector<double> pauses) {
  if (pauses.empty()) {
    return {};
  }
  std::sort(pauses.begin(), pauses.end());
  return {pauses[pauses.size() / 2], pauses[std::min(pauses.size() - 1, pauses.size() * 99 / 100)],
          pauses.back(), std::accumulate(pauses.begin(), pauses.end(), 0.0)};
}

struct TRun {
  double WallMs = 0;
  int Succeeded = 0;
  int LogLines = 0;
  double LatencyMaxMs = 0;
  double LatencyP99Ms = 0;
  double WindowCpuMs = 0;  // CPU time of the window's thread while the updates ran
};

// CPU time of the calling thread so far, in milliseconds.
double ThreadCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Serves the window's events until `done` or the time-out; false on time-out.
// Sleeps while there is nothing to do, as the program's own loop does.
template <class F>
bool ServeUntil(F done, int timeoutMs) {
  QTimer tick;  // wakes the loop to look at `done` and the clock
  tick.start(20);
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Plugs `count` bootloader devices, lets the window find them, then clicks
// every panel's update button at once and waits for all results. `link`:
// "ftdi" and "nxusb" are the two libraries, "serial" FTDI devices that the
// kernel's serial driver holds (in a umockdev testbed this process sees
// through the preload it was started under), whose converter runs at 1 ms
// once low latency is granted; "serial16" the same with a driver that
// refuses low latency, so that the chip keeps its own 16 ms timer.
TRun WriteDevices(int count, const std::string& link) {
  const bool serial = link.starts_with("serial");
  nxfw::testkit::SimBus::Options busOptions;
  busOptions.kernelDevices = serial;
  nxfw::testkit::SimBus bus(busOptions);
  if (!bus.start()) {
    std::fprintf(stderr, "nxdevsim did not start: %s\n", bus.serverLog().c_str());
    return {};
  }
  const TKernelDevicesInView view(bus);
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> plug = {"--kind",      serial ? "ftdi" : link,
                                     "--serial",    std::to_string(5000 + i),
                                     "--code",      "1",
                                     "--mode",      "bootloader",
                                     "--processor", "0x26013F37",
                                     "--firmware",  "NXSV-10.70",
                                     "--loader",    "NXSV-1.05"};
    if (serial) {
      plug.insert(plug.end(), {"--driver", "kernel"});
    }
    if (link == "serial16") {
      plug.insert(plug.end(), {"--fault", "no-low-latency"});
    }
    bus.plug(plug);
  }
  QTemporaryDir folder;
  {
    QFile settings(folder.filePath(QStringLiteral("NXFWLoader.ini")));
    settings.open(QIODevice::WriteOnly);
    settings.write("[COMMON]\r\nLanguage=english\r\n");
  }
  TMainFormOptions options;
  options.Paths = TAppPaths{};
  options.Paths->ExeDir = folder.path();
  options.Paths->SettingsFile = folder.filePath(QStringLiteral("NXFWLoader.ini"));
  options.Paths->LogsFolder = folder.filePath(QStringLiteral("Logs"));
  options.ShowErrorBox = [](QWidget*, const QString&, const QString& text) {
    std::fprintf(stderr, "error box: %s\n", text.toUtf8().constData());
  };
  options.AskQuestion = [](QWidget*, const QString&, const QString&) { return true; };
  TMainForm window({}, std::move(options));
  window.show();
  // As an engineer at work has it: every line also goes to the daily file.
  window.cbWritelogToFile->setChecked(true);
  TDeviceRegistry& registry = window.Registry();
  if (!ServeUntil([&] { return static_cast<int>(registry.Devices.size()) == count; }, 30000)) {
    std::fprintf(stderr, "%s: the window found %zu of %d devices\n", link.c_str(),
                 registry.Devices.size(), count);
    return {};
  }

  TRun run;
  int finished = 0;
  QObject::connect(&registry, &TDeviceRegistry::updateFinished,
                   [&](std::int32_t, std::int32_t result) {
                     ++finished;
                     run.Succeeded += result == 0 ? 1 : 0;
                   });
  TLatencySampler sampler(&window);
  const int linesBefore = window.reLog->LineCount();
  const double cpuBefore = ThreadCpuMs();
  const auto started = Clock::now();
  sampler.Start();
  UpdatesRunning = true;
  for (const auto& entry : registry.Devices) {
    PanelOf(*entry)->UpdateButton->click();
  }
  ServeUntil([&] { return finished == count; }, 600000);
  UpdatesRunning = false;
  run.WallMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  run.WindowCpuMs = ThreadCpuMs() - cpuBefore;
  sampler.Stop();
  run.LatencyMaxMs = sampler.Max();
  run.LatencyP99Ms = sampler.P99();
  run.LogLines = window.reLog->LineCount() - linesBefore;
  return run;
}

std::size_t CarriedBodySize() {
  QFile file(QStringLiteral(":/RC_DATA/FRMV"));
  return file.open(QIODevice::ReadOnly) ? static_cast<std::size_t>(file.size()) - 40 : 0;
}

std::string LoadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  return file.open(QIODevice::ReadOnly) ? file.readLine(15).trimmed().toStdString() : "?";
}

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  RunUnderPreload(argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  // On a shared machine one run says little: each line is the median of
  // `runs` (the worst latency of them all).
  const int runs = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 3;
  // Then the links to measure, all three when none is named.
  std::vector<std::string> links;
  for (int i = 2; i < argc; ++i) {
    const std::string link = argv[i];
    if (link != "ftdi" && link != "nxusb" && link != "serial" && link != "serial16") {
      std::fprintf(stderr, "bench_update: unknown link \"%s\" (ftdi, nxusb, serial, serial16)\n",
                   argv[i]);
      return 2;
    }
    links.push_back(link);
  }
  if (links.empty()) {
    links = {"ftdi", "nxusb", "serial", "serial16"};
  }
  const std::size_t bodySize = CarriedBodySize();
  SetPauseRecorderForTesting(&RecordPause);
  std::printf(
      "Carried image body %zu bytes; processor 0x%08X (table E); through the window,\n"
      "log file on; window latency sampled every %lld ms while the updates run;\n"
      "median wall time of %d runs, worst latency of them; win cpu: the window thread's CPU\n"
      "time in the median run; pauses: how long each 1 ms pause of the channel actually\n"
      "slept (median/p99/max of all runs, ms); paused: the time one update spent in\n"
      "those pauses, outside: the rest of its wall time (both means of the runs, ms;\n"
      "outside holds the exchanges' own latency and the FTDI reads' waits for a reply);\n"
      "load average before: %s\n\n",
      bodySize, BenchProcessor, static_cast<long long>(SamplePeriod.count()), runs,
      LoadAverage().c_str());
  std::printf("%-8s %7s %9s %9s %7s %7s %9s %9s %9s %7s %8s %8s  %s\n", "link", "devices",
              "wall ms", "floor ms", "ratio", "x one", "lat max", "lat p99", "win cpu", "lines",
              "paused", "outside", "pauses med/p99/max");
  for (const std::string& kind : links) {
    const double floorMs = PacingFloorMs(bodySize);
    double oneDevice = 0;
    for (const int count : {1, 4, 8}) {
      std::vector<TRun> all;
      TakePauses();
      for (int i = 0; i < runs; ++i) {
        all.push_back(WriteDevices(count, kind));
      }
      const TPauseFigures pauses = Figures(TakePauses());
      const double meanWallMs =
          std::accumulate(all.begin(), all.end(), 0.0,
                          [](double sum, const TRun& one) { return sum + one.WallMs; }) /
          runs;
      const double pausedMs = pauses.TotalMs / (count * runs);
      std::sort(all.begin(), all.end(),
                [](const TRun& a, const TRun& b) { return a.WallMs < b.WallMs; });
      TRun run = all[all.size() / 2];
      for (const TRun& other : all) {
        run.LatencyMaxMs = std::max(run.LatencyMaxMs, other.LatencyMaxMs);
        run.LatencyP99Ms = std::max(run.LatencyP99Ms, other.LatencyP99Ms);
      }
      if (count == 1) {
        oneDevice = run.WallMs;
      }
      std::printf(
          "%-8s %7d %9.0f %9.0f %7.3f %7.3f %6.1f ms %6.1f ms %6.0f ms %7d %8.0f %8.0f  "
          "%.3f/%.3f/%.3f",
          kind.c_str(), count, run.WallMs, floorMs, run.WallMs / floorMs,
          oneDevice > 0 ? run.WallMs / oneDevice : 0.0, run.LatencyMaxMs, run.LatencyP99Ms,
          run.WindowCpuMs, run.LogLines, pausedMs, meanWallMs - pausedMs, pauses.MedianMs,
          pauses.P99Ms, pauses.MaxMs);
      if (run.Succeeded != count) {
        std::printf("   (%d of %d succeeded)", run.Succeeded, count);
      }
      std::printf("\n");
    }
  }
  std::printf("\nPeak memory (max RSS): %ld KiB\n", PeakMemoryKiB());
  return 0;
}

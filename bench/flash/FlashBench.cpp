// SPDX-License-Identifier: Apache-2.0
// How long nxfwflash takes to write the carried image to one and to eight
// emulated devices with no reply latency, over each link, against the floor the protocol's
// pacing imposes. The window's figures come from bench_update, which drives
// the same write threads the window does. Prints its figures; asserts nothing.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/BusEnvironment.h"
#include "bench/common/PacingFloor.h"
#include "tests/sim/SimBus.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TFlashRun {
  double WallMs = 0;     // the whole process: start, scan, writes, exit
  double SlowestMs = 0;  // the longest update, as its result reports it
  int Succeeded = 0;
};

// `link`: "ftdi" and "nxusb" are the two libraries, "serial" FTDI devices
// that the kernel's serial driver holds, presented in a umockdev testbed that
// nxfwflash sees through the preload.
TFlashRun WriteDevices(int count, const std::string& link) {
  const bool serial = link == "serial";
  nxfw::testkit::SimBus::Options busOptions;
  busOptions.kernelDevices = serial;
  nxfw::testkit::SimBus bus(busOptions);
  if (!bus.start()) {
    std::fprintf(stderr, "nxdevsim did not start: %s\n", bus.serverLog().c_str());
    return {};
  }
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> plug = {
        "--kind",     serial ? "ftdi" : link, "--serial",    std::to_string(6000 + i),
        "--mode",     "bootloader",           "--processor", "0x26013F37",
        "--firmware", "NXSV-10.70",           "--loader",    "NXSV-1.05"};
    if (serial) {
      plug.insert(plug.end(), {"--driver", "kernel"});
    }
    bus.plug(plug);
  }
  const TBusEnvironment environment(bus);
  QProcess process;
  process.setProcessEnvironment(environment.Variables());
  const auto started = Clock::now();
  process.start(QStringLiteral(NXFW_BUILD_DIR_PATH "/nxfwflash"),
                {"write", "--all", "--json", "--language", "english"});
  process.waitForFinished(600000);
  TFlashRun run;
  run.WallMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    if (object.value("type").toString() == "result") {
      run.Succeeded += object.value("ok").toBool() ? 1 : 0;
      run.SlowestMs = std::max(run.SlowestMs, object.value("elapsedMs").toDouble());
    }
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QFile carried(":/RC_DATA/FRMV");
  if (!carried.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "no carried image\n");
    return 1;
  }
  const std::size_t bodySize = static_cast<std::size_t>(carried.size()) - 40;
  std::printf("nxfwflash, carried image body %zu bytes; processor 0x%08X (table E)\n\n", bodySize,
              BenchProcessor);
  std::printf("%-8s %8s %12s %12s %12s %8s\n", "library", "devices", "wall ms", "update ms",
              "floor ms", "ratio");
  for (const std::string kind : {"ftdi", "nxusb", "serial"}) {
    const double floorMs = PacingFloorMs(bodySize);
    double oneDevice = 0;
    for (const int count : {1, 8}) {
      // The median of three runs: one run on a shared machine says little.
      std::vector<TFlashRun> all;
      for (int i = 0; i < 3; ++i) {
        all.push_back(WriteDevices(count, kind));
      }
      std::sort(all.begin(), all.end(),
                [](const TFlashRun& a, const TFlashRun& b) { return a.SlowestMs < b.SlowestMs; });
      const TFlashRun run = all[1];
      if (count == 1) {
        oneDevice = run.SlowestMs;
      }
      std::printf("%-8s %8d %12.0f %12.0f %12.0f %8.3f", kind.c_str(), count, run.WallMs,
                  run.SlowestMs, floorMs, run.SlowestMs / floorMs);
      if (count > 1 && oneDevice > 0) {
        std::printf("   %.3f x one device", run.SlowestMs / oneDevice);
      }
      if (run.Succeeded != count) {
        std::printf("   (%d of %d succeeded)", run.Succeeded, count);
      }
      std::printf("\n");
    }
  }
  std::printf(
      "\nratio: the slowest update against the floor, median of three runs; wall: the whole "
      "process.\nbench_update shows how long the pauses actually slept.\n");
  return 0;
}

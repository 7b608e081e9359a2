// How long writing the carried image takes on emulated devices with no reply
// latency, against the floor that the protocol's pacing imposes (a 1 ms pause
// between the 64-byte chunks of every packet and, on FTDI devices, a 1 ms
// settle after the first byte of every reply), and how well updates of
// several devices overlap. Prints its figures; asserts nothing.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/language/Language.h"
#include "devices/entry/DeviceList.h"
#include "firmware/FirmwareImage.h"
#include "link/DriverApi.h"
#include "protocol/LoaderPacket.h"
#include "protocol/ReadVersion.h"
#include "protocol/SectorMap.h"
#include "protocol/WorkerHost.h"
#include "protocol/WriteProcess.h"
#include "tests/sim/SimBus.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t ChunkSize = 64;
constexpr std::uint32_t BenchProcessor = 0x26013F37;

// Serves the threads' requests on the main thread, as the window does, and
// keeps only counts.
class TBenchHost : public QObject, public IWorkerHost {
 public:
  explicit TBenchHost(std::vector<std::uint8_t> image) : Image(std::move(image)) {}

  void PostLogLine(LogTone, std::int32_t, const std::string&) override {
    Serve([this] { ++Lines; });
  }
  void PostProgress(TDevEntry&, int) override {
    Serve([this] { ++ProgressSteps; });
  }
  ImageLoadResult LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version) override {
    bool loaded = false;
    Serve([&] {
      std::vector<std::uint8_t> copy = Image;
      loaded = ParseFirmwareImage(copy, version, blocks, {});
    });
    return loaded ? ImageLoadResult::Loaded : ImageLoadResult::Failed;
  }
  bool StartApplicationChecked() const override { return false; }
  bool DontCheckCompatibility() const override { return false; }

  long Lines = 0;
  long ProgressSteps = 0;

 private:
  template <class F>
  void Serve(F&& request) {
    QMetaObject::invokeMethod(this, std::forward<F>(request), Qt::BlockingQueuedConnection);
  }
  std::vector<std::uint8_t> Image;
};

std::vector<std::uint8_t> ReadCarriedImage() {
  QFile file(":/RC_DATA/FRMV");
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray bytes = file.readAll();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The pacing floor of one update of `bodySize` bytes on the bench's sector
// table: pauses between chunks of every packet plus the settle of every
// reply read on an FTDI device.
double PacingFloorMs(std::size_t bodySize, bool ftdi) {
  const TSectorSelection plan = SelectSectorTable(BenchProcessor, "");
  const std::uint32_t start = plan.Table[plan.FirstSector].Start;
  double floorMs = 0;
  const auto packet = [&](std::uint32_t bytes) {
    floorMs += (bytes + ChunkSize - 1) / ChunkSize - 1;  // pauses between chunks
    floorMs += ftdi ? 1 : 0;                             // settle after the reply's first byte
  };
  for (std::int32_t i = plan.FirstSector; i <= plan.LastSector; ++i) {
    const TFlashSector& sector = plan.Table[i];
    if (sector.Start >= start + bodySize) {
      break;
    }
    packet(kPacketHeaderSize);  // erase
    for (std::uint32_t part = 0; part < sector.Size / kPartPayloadSize; ++part) {
      packet(kWritePartPacketSize);
    }
  }
  packet(kPacketHeaderSize);  // lcFinishSuccess
  return floorMs;
}

struct TRun {
  double WallMs = 0;
  int Succeeded = 0;
};

// Plugs `count` bootloader devices, identifies them, then writes all of them
// at once.
TRun WriteDevices(int count, const std::string& kind, const std::vector<std::uint8_t>& image) {
  nxfw::testkit::SimBus bus;
  if (!bus.start()) {
    std::fprintf(stderr, "nxdevsim did not start: %s\n", bus.serverLog().c_str());
    return {};
  }
  for (int i = 0; i < count; ++i) {
    bus.plug({"--kind", kind, "--serial", std::to_string(5000 + i), "--code", "1", "--mode",
              "bootloader", "--processor", "0x26013F37", "--firmware", "NXSV-10.70", "--loader",
              "NXSV-1.05"});
  }
  TBenchHost host(image);
  TDeviceList devices;
  std::recursive_mutex lock;
  {
    TReadVersion scan(host, devices, lock);
    QEventLoop loop;
    QObject::connect(&scan, &QThread::finished, &loop, &QEventLoop::quit);
    scan.start();
    loop.exec();
    scan.wait();
    devices = std::move(scan.NewDevices);
  }
  std::vector<std::unique_ptr<TWriteThread>> writers;
  std::atomic<int> running = 0;
  QEventLoop loop;
  const auto started = Clock::now();
  for (auto& device : devices) {
    auto writer = std::make_unique<TWriteThread>(host);
    writer->Device = device.get();
    ++running;
    QObject::connect(writer.get(), &QThread::finished, &loop, [&] {
      if (--running == 0) {
        loop.quit();
      }
    });
    writers.push_back(std::move(writer));
  }
  for (auto& writer : writers) {
    writer->start();
  }
  if (running > 0) {
    loop.exec();
  }
  TRun run;
  run.WallMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  for (auto& writer : writers) {
    writer->wait();
    run.Succeeded += writer->ResultCode == 0 ? 1 : 0;
  }
  return run;
}

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  CurrentLanguage = LanguageEnglish;
  if (!LoadFtdiApi() || !LoadNxUsbApi()) {
    std::fprintf(stderr, "the stand-in driver libraries did not load (LD_LIBRARY_PATH?)\n");
    return 1;
  }
  const std::vector<std::uint8_t> image = ReadCarriedImage();
  const std::size_t bodySize = image.size() - 40;
  std::printf("Carried image: %zu bytes, body %zu bytes; processor 0x%08X (table E)\n\n",
              image.size(), bodySize, BenchProcessor);

  std::printf("%-8s %8s %12s %12s %8s\n", "library", "devices", "wall ms", "floor ms", "ratio");
  for (const std::string kind : {"ftdi", "nxusb"}) {
    const double floorMs = PacingFloorMs(bodySize, kind == "ftdi");
    double oneDevice = 0;
    for (const int count : {1, 4, 8}) {
      const TRun run = WriteDevices(count, kind, image);
      if (count == 1) {
        oneDevice = run.WallMs;
      }
      std::printf("%-8s %8d %12.0f %12.0f %8.3f", kind.c_str(), count, run.WallMs, floorMs,
                  run.WallMs / floorMs);
      if (count > 1 && oneDevice > 0) {
        std::printf("   %.3f x one device", run.WallMs / oneDevice);
      }
      if (run.Succeeded != count) {
        std::printf("   (%d of %d succeeded)", run.Succeeded, count);
      }
      std::printf("\n");
    }
  }
  std::printf("\nPeak memory (max RSS): %ld KiB\n", PeakMemoryKiB());
  return 0;
}

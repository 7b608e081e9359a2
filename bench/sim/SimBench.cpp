// Cost of one exchange through a stand-in driver and the emulator, with the
// devices at zero latency: the emulator must stay well below a millisecond
// per exchange so that benchmarks of the application measure the
// application. The reads poll without sleeping, so the figures are the
// emulator's own (socket, server, device model), not a host's polling rhythm.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/DeviceLink.h"
#include "tests/sim/LoaderBytes.h"
#include "tests/sim/SimBus.h"

namespace {

using namespace nxfw::testkit;

constexpr int kDevices = 16;

struct Bench {
  SimBus bus;
  FtdiDriver ftdi;
  NxUsbDriver nxusb;
  // Even slots FTDI, odd slots NXUSB; each thread of a run uses its own.
  std::vector<std::unique_ptr<DeviceLink>> links;
};

Bench* bench = nullptr;

std::string serialOf(int i) {
  return std::to_string(5000 + i);
}

bool setUp(Bench& b) {
  if (!b.ftdi.load() || !b.nxusb.load() || !b.bus.start()) {
    return false;
  }
  for (int i = 0; i < kDevices; ++i) {
    const char* kind = i % 2 == 0 ? "ftdi" : "nxusb";
    if (!b.bus.plug({"--kind", kind, "--serial", serialOf(i), "--mode", "bootloader"})) {
      return false;
    }
    void* h = nullptr;
    if (i % 2 == 0) {
      if (b.ftdi.FT_OpenEx(const_cast<char*>(serialOf(i).c_str()), 1, &h) != 0) {
        return false;
      }
      b.ftdi.FT_SetTimeouts(h, 1000, 200);
      b.links.push_back(std::make_unique<FtdiLink>(b.ftdi, h));
    } else {
      if (b.nxusb.SV_OpenDevice(1, serialOf(i).c_str(), &h) != 0) {
        return false;
      }
      b.nxusb.SV_SetTimeouts(h, 500, 200);
      b.links.push_back(std::make_unique<NxUsbLink>(b.nxusb, h));
    }
  }
  return true;
}

// FTDI read as fast as it can go: poll the queue until the reply is there.
size_t spinRead(FtdiDriver& drv, void* h, uint8_t* buf, size_t want) {
  size_t got = 0;
  while (got < want) {
    uint32_t rx = 0, tx = 0, ev = 0;
    if (drv.FT_GetStatus(h, &rx, &tx, &ev) != 0) {
      return got;
    }
    if (rx == 0) {
      std::this_thread::yield();  // leave the core to the server on small machines
      continue;
    }
    uint32_t n = 0;
    drv.FT_Read(h, buf + got, static_cast<uint32_t>(std::min<size_t>(rx, want - got)), &n);
    got += n;
  }
  return got;
}

void exchangeOn(benchmark::State& state, int slot, const std::vector<uint8_t>& request,
                size_t replyBytes) {
  DeviceLink& link = *bench->links[slot];
  uint8_t buf[1024];
  for (auto _ : state) {
    if (link.write(request) != 0) {
      state.SkipWithError("write failed");
      return;
    }
    size_t got;
    if (slot % 2 == 0) {
      got = spinRead(bench->ftdi, link.handle(), buf, replyBytes);
    } else {
      uint32_t n = 0;
      bench->nxusb.SV_ReadNotTimeOut(link.handle(), buf, sizeof(buf), &n);
      got = n;
    }
    if (got != replyBytes) {
      state.SkipWithError("short reply");
      return;
    }
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}

std::vector<uint8_t> writePartRequest() {
  return loaderRequest(kWritePartEx, 20, 0x30000, std::vector<uint8_t>(512, 0xA5));
}

void BM_InfoExchange_Ftdi(benchmark::State& state) {
  exchangeOn(state, 0, kReadProcessorIdBytes, 18);
}
BENCHMARK(BM_InfoExchange_Ftdi)->UseRealTime();

void BM_InfoExchange_NxUsb(benchmark::State& state) {
  exchangeOn(state, 1, kReadProcessorIdBytes, 18);
}
BENCHMARK(BM_InfoExchange_NxUsb)->UseRealTime();

// 526 bytes out as nine driver writes, 14 bytes back: the bulk of an update.
void BM_WritePartExchange_Ftdi(benchmark::State& state) {
  exchangeOn(state, 0, writePartRequest(), 14);
  state.SetBytesProcessed(state.iterations() * 512);
}
BENCHMARK(BM_WritePartExchange_Ftdi)->UseRealTime();

void BM_WritePartExchange_NxUsb(benchmark::State& state) {
  exchangeOn(state, 1, writePartRequest(), 14);
  state.SetBytesProcessed(state.iterations() * 512);
}
BENCHMARK(BM_WritePartExchange_NxUsb)->UseRealTime();

// Every device busy at once, each thread with its own device: the time per
// iteration is per exchange of one device while all of them are working.
void BM_WritePartExchange_AllDevices(benchmark::State& state) {
  exchangeOn(state, state.thread_index(), writePartRequest(), 14);
}
BENCHMARK(BM_WritePartExchange_AllDevices)->Threads(kDevices)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto b = std::make_unique<Bench>();
  if (!setUp(*b)) {
    std::fprintf(stderr, "bench_sim: cannot start the emulator with %d devices\n%s", kDevices,
                 b->bus.serverLog().c_str());
    return 1;
  }
  bench = b.get();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench = nullptr;
  return 0;
}

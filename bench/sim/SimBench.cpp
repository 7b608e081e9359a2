// SPDX-License-Identifier: Apache-2.0
// Cost of one exchange through a stand-in driver and the emulator, with the
// devices at zero latency: the emulator must stay well below a millisecond
// per exchange so that benchmarks of the application measure the
// application. The reads poll without sleeping, so the figures are the
// emulator's own (socket, server, device model), not a host's polling rhythm.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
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

// FTDI read: poll the queue until the reply is there. Alone, spin (yielding
// the core to the server); with many devices busy, nap between polls as a
// host does, so the pollers do not starve the server of the cores.
size_t pollRead(FtdiDriver& drv, void* h, uint8_t* buf, size_t want, bool nap) {
  size_t got = 0;
  while (got < want) {
    uint32_t rx = 0, tx = 0, ev = 0;
    if (drv.FT_GetStatus(h, &rx, &tx, &ev) != 0) {
      return got;
    }
    if (rx == 0) {
      if (nap) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      } else {
        std::this_thread::yield();
      }
      continue;
    }
    uint32_t n = 0;
    drv.FT_Read(h, buf + got, static_cast<uint32_t>(std::min<size_t>(rx, want - got)), &n);
    got += n;
  }
  return got;
}

void exchangeOn(benchmark::State& state, int slot, const std::vector<uint8_t>& request,
                size_t replyBytes, bool nap = false) {
  DeviceLink& link = *bench->links[slot];
  uint8_t buf[1024];
  double totalUs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (link.write(request) != 0) {
      state.SkipWithError("write failed");
      return;
    }
    size_t got;
    if (slot % 2 == 0) {
      got = pollRead(bench->ftdi, link.handle(), buf, replyBytes, nap);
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
    totalUs +=
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations());
  // Request out to reply in, for one device, averaged over the devices.
  state.counters["exchange_us"] = benchmark::Counter(
      state.iterations() > 0 ? totalUs / static_cast<double>(state.iterations()) : 0,
      benchmark::Counter::kAvgThreads);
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

// Every device busy at once without pause, each thread with its own device:
// the bus's capacity (items_per_second is the total over all devices).
void BM_WritePartExchange_AllDevicesFlatOut(benchmark::State& state) {
  exchangeOn(state, state.thread_index(), writePartRequest(), 14, true);
}
BENCHMARK(BM_WritePartExchange_AllDevicesFlatOut)->Threads(kDevices)->UseRealTime();

// Every device written at a host's pace (64-byte chunks 1 ms apart, as the
// application sends them): reply_us is what the emulator adds after the last
// chunk until the whole reply is there, while all 16 devices are at work.
void BM_WritePartExchange_AllDevicesHostPace(benchmark::State& state) {
  const int slot = state.thread_index();
  DeviceLink& link = *bench->links[slot];
  const auto request = writePartRequest();
  uint8_t buf[1024];
  double replyUs = 0;
  for (auto _ : state) {
    for (size_t off = 0; off < request.size(); off += 64) {
      if (off > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const auto chunk =
          std::span(request).subspan(off, std::min<size_t>(64, request.size() - off));
      if (link.write(chunk) != 0) {
        state.SkipWithError("write failed");
        return;
      }
    }
    const auto sent = std::chrono::steady_clock::now();
    size_t got;
    if (slot % 2 == 0) {
      got = pollRead(bench->ftdi, link.handle(), buf, 14, true);
    } else {
      uint32_t n = 0;
      bench->nxusb.SV_ReadNotTimeOut(link.handle(), buf, sizeof(buf), &n);
      got = n;
    }
    replyUs +=
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count();
    if (got != 14) {
      state.SkipWithError("short reply");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reply_us"] = benchmark::Counter(
      state.iterations() > 0 ? replyUs / static_cast<double>(state.iterations()) : 0,
      benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_WritePartExchange_AllDevicesHostPace)->Threads(kDevices)->UseRealTime();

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

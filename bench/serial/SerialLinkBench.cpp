// SPDX-License-Identifier: Apache-2.0
// How long the kernel serial link's update takes over a bare pseudo-terminal
// pair, with no umockdev in between: the emulator's device model answers
// behind the pair's master end (a relay carries the bytes to and from the
// bus), the write thread runs unchanged on the slave end. Three ways: no
// converter chip at all (the program's own cost against the pacing floor),
// and the chip's latency model at 1 ms and at 16 ms (what low latency saves a
// user); for 1, 8 and 32 devices at once. Prints its figures; asserts nothing.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/PacingFloor.h"
#include "link/DevEntry.h"
#include "protocol/WriteProcess.h"
#include "sim/wire/Bytes.h"
#include "sim/wire/Frame.h"
#include "sim/wire/UnixSocket.h"
#include "tests/sim/SimBus.h"
#include "tests/workers/RecordingHost.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wire = nxdevsim::wire;

// One device's two ends: the pty master and its connection to the bus.
struct TLine {
  int Master = -1;
  int Bus = -1;
  // The same reader serves the open handshake and then Relay, so bytes that arrive behind the
  // OpenResult frame stay available to the relay loop.
  wire::FrameReader Reader;
  std::string Slave;
};

// Opens the device on the bus as a driver would and sets its chip's timer
// (0: no chip between device and host).
bool OpenOnBus(TLine& line, const std::string& socket, const std::string& serial,
               std::uint32_t latencyMs) {
  line.Bus = wire::connectUnix(socket);
  if (line.Bus < 0) {
    return false;
  }
  std::vector<std::uint8_t> payload;
  wire::ByteWriter(payload).text(serial);
  if (!wire::sendAll(line.Bus, wire::encodeFrame(wire::MessageType::OpenFtdi, payload))) {
    return false;
  }
  const auto answer = wire::receiveFrame(line.Bus, line.Reader, std::chrono::milliseconds(5000));
  if (!answer || answer->type != wire::MessageType::OpenResult) {
    return false;
  }
  wire::ByteReader r(answer->payload);
  // The answer starts with a status word; anything but 0 means the device was not opened.
  if (r.u32() != 0) {
    return false;
  }
  std::vector<std::uint8_t> ms;
  wire::ByteWriter(ms).u32(latencyMs);
  // No reply to the timer setting is awaited, so true means that the device opened and the setting
  // was sent.
  return wire::sendAll(line.Bus, wire::encodeFrame(wire::MessageType::LatencyTimer, ms));
}

// Leaves only the master end open, non-blocking, and the slave's path in line.Slave for the write
// thread to open.
bool OpenPty(TLine& line) {
  int slave = -1;
  char name[128] = {};
  if (openpty(&line.Master, &slave, name, nullptr, nullptr) != 0) {
    return false;
  }
  // Raw mode keeps the terminal layer from echoing bytes, translating line ends or acting on
  // control characters, which would corrupt a binary protocol.
  termios raw{};
  tcgetattr(line.Master, &raw);
  cfmakeraw(&raw);
  tcsetattr(line.Master, TCSANOW, &raw);
  ::close(slave);  // the channel opens the node itself
  ::fcntl(line.Master, F_SETFL, ::fcntl(line.Master, F_GETFL) | O_NONBLOCK);
  line.Slave = name;
  return true;
}

// Carries bytes both ways for every line until told to stop.
void Relay(std::vector<TLine>& lines, const std::atomic<bool>& stop) {
  std::vector<pollfd> fds;
  while (!stop) {
    fds.clear();
    for (const TLine& line : lines) {
      fds.push_back({line.Master, POLLIN, 0});
      fds.push_back({line.Bus, POLLIN, 0});
    }
    // The 20 ms limit bounds how long an idle relay takes to notice stop; a time-out or an
    // interrupted poll just starts another round.
    if (::poll(fds.data(), fds.size(), 20) <= 0) {
      continue;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      TLine& line = lines[i];
      std::uint8_t buffer[4096];
      if (fds[2 * i].revents & POLLIN) {
        // One read per round is enough: bytes beyond the buffer keep the master readable, and the
        // next poll returns at once.
        const ssize_t n = ::read(line.Master, buffer, sizeof buffer);
        if (n > 0) {
          wire::sendAll(line.Bus, wire::encodeFrame(wire::MessageType::Data,
                                                    std::span<const std::uint8_t>(
                                                        buffer, static_cast<std::size_t>(n))));
        }
      }
      if (fds[2 * i + 1].revents & (POLLIN | POLLHUP)) {
        wire::receiveSome(line.Bus, line.Reader, std::chrono::microseconds(0));
        wire::Frame frame;
        // One receive may bring several frames or only part of one. Whole frames must be drained
        // now, because poll does not report bytes already moved into the reader; a partial frame
        // waits there for its rest.
        while (line.Reader.next(frame) == wire::FrameReader::Result::Frame) {
          if (frame.type == wire::MessageType::DeviceData) {
            std::size_t done = 0;
            // The non-blocking master may take only part of a payload: if 60 of 100 bytes go in,
            // the next write starts at offset 60.
            while (done < frame.payload.size()) {
              const ssize_t n =
                  ::write(line.Master, frame.payload.data() + done, frame.payload.size() - done);
              if (n > 0) {
                done += static_cast<std::size_t>(n);
              } else {
                // Waits up to 5 ms for room instead of spinning. The one relay thread serves all
                // lines, so the others wait meanwhile too.
                pollfd out{line.Master, POLLOUT, 0};
                ::poll(&out, 1, 5);
              }
            }
          }
        }
      }
    }
  }
}

// The defaults double as the result of a failed setup: 0 ms and no successes.
struct TRun {
  double WallMs = 0;
  int Succeeded = 0;
};

TRun WriteDevices(int count, std::uint32_t latencyMs, const std::vector<std::uint8_t>& image) {
  nxfw::testkit::SimBus bus{nxfw::testkit::SimBus::Options{}};
  if (!bus.start()) {
    std::fprintf(stderr, "nxdevsim did not start: %s\n", bus.serverLog().c_str());
    return {};
  }
  // Sized once, before the relay thread takes its reference; growing it later would move the lines
  // under that thread.
  std::vector<TLine> lines(static_cast<std::size_t>(count));
  // Owns the entries the write threads point to, and is declared before them so that it outlives
  // them.
  std::vector<std::unique_ptr<TDevEntry>> entries;
  for (int i = 0; i < count; ++i) {
    const std::string serial = std::to_string(6000 + i);
    bus.plug({"--serial", serial, "--mode", "bootloader", "--processor", "0x26013F37", "--firmware",
              "NXSV-10.70", "--loader", "NXSV-1.05"});
    if (!OpenPty(lines[i]) || !OpenOnBus(lines[i], bus.socketPath(), serial, latencyMs)) {
      std::fprintf(stderr, "device %s: no line\n", serial.c_str());
      return {};
    }
    // What a scan would have found out.
    auto entry = std::make_unique<TDevEntry>(serial.c_str(), 0, dkKernelSerial);
    entry->Node = lines[i].Slave;
    entry->BootloaderMode = true;
    entry->ProcessorId = BenchProcessor;
    entry->FirmwareVersion.Parse("NXSV-10.70");
    entry->BootloaderVersion.Parse("NXSV-1.05");
    entries.push_back(std::move(entry));
  }
  // The relay has to run before the first writer starts, since both requests and replies pass
  // through it.
  std::atomic<bool> stop{false};
  std::thread relay([&] { Relay(lines, stop); });

  // Declared before the writers, which keep using their hosts, so the writers are destroyed first.
  std::vector<std::unique_ptr<TRecordingHost>> hosts;
  std::vector<std::unique_ptr<TWriteThread>> writers;
  for (auto& entry : entries) {
    hosts.push_back(std::make_unique<TRecordingHost>());
    hosts.back()->Image = image;
    writers.push_back(std::make_unique<TWriteThread>(*hosts.back()));
    writers.back()->Device = entry.get();
  }
  // Setup stays outside the measurement, which runs from just before the first thread start to the
  // last finish.
  const auto started = Clock::now();
  int finished = 0;
  QEventLoop loop;
  for (auto& writer : writers) {
    // With the loop as context the handler runs in this thread, so the counter needs no lock, and
    // a writer that finishes before exec() only leaves its call queued.
    QObject::connect(writer.get(), &QThread::finished, &loop, [&] {
      if (++finished == count) {
        loop.quit();
      }
    });
    writer->start();
  }
  loop.exec();
  TRun run;
  run.WallMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  for (auto& writer : writers) {
    // The result is read only after the thread has ended.
    writer->wait();
    run.Succeeded += writer->ResultCode == TWriteThread::rcSuccess ? 1 : 0;
  }
  // The order matters: writers first, then the relay, then the descriptors, which the relay would
  // otherwise still be polling.
  stop = true;
  relay.join();
  for (TLine& line : lines) {
    ::close(line.Master);
    ::close(line.Bus);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Three runs by default; an argument of 0, a negative one or plain text counts as 1, so the
  // median below always has a run to pick.
  const int runs = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 3;
  QFile carried(QStringLiteral(":/RC_DATA/FRMV"));
  if (!carried.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "bench_serial: no carried image\n");
    return 1;
  }
  const QByteArray bytes = carried.readAll();
  const std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  const double floorMs = PacingFloorMs(image.size() - 40);
  std::printf(
      "Carried image, kernel serial link over a bare pty pair (no umockdev), the write\n"
      "thread alone; median wall time of %d runs; floor: the protocol's pacing.\n\n",
      runs);
  std::printf("%-10s %7s %9s %9s %7s %7s\n", "chip", "devices", "wall ms", "floor ms", "ratio",
              "x one");
  const std::pair<const char*, std::uint32_t> chips[] = {{"none", 0}, {"1 ms", 1}, {"16 ms", 16}};
  for (const auto& [name, latency] : chips) {
    // Wall time for one device, the base of the last column; the count of 1 must therefore stay
    // first in the list.
    double one = 0;
    for (const int count : {1, 8, 32}) {
      std::vector<TRun> all;
      for (int i = 0; i < runs; ++i) {
        all.push_back(WriteDevices(count, latency, image));
      }
      std::sort(all.begin(), all.end(),
                [](const TRun& a, const TRun& b) { return a.WallMs < b.WallMs; });
      // The middle run by wall time: index 1 of 3, or index 2 of 4, the slower of the middle two.
      const TRun run = all[all.size() / 2];
      if (count == 1) {
        one = run.WallMs;
      }
      std::printf("%-10s %7d %9.0f %9.0f %7.3f %7.3f", name, count, run.WallMs, floorMs,
                  run.WallMs / floorMs, one > 0 ? run.WallMs / one : 0.0);
      // This count belongs to the median run alone, like the rest of the row.
      if (run.Succeeded != count) {
        std::printf("   (%d of %d succeeded)", run.Succeeded, count);
      }
      std::printf("\n");
      // Shows each row as soon as it is measured, even when the output goes to a pipe or file.
      std::fflush(stdout);
    }
  }
  return 0;
}

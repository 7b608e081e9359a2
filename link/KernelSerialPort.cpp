// SPDX-License-Identifier: Apache-2.0
#include "link/KernelSerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "link/KernelSerialList.h"
#include "link/LatencyTimer.h"
#include "link/NodeHolders.h"
#include "link/NodeOwnerCheck.h"
#include "link/ReplyGathering.h"
#include "link/TickCount.h"

namespace {

constexpr std::uint32_t WriteTimeoutMs = 200;

// The line speeds the serial driver takes, and their termios names.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 20> BaudRates{{
    {300, B300},         {600, B600},         {1200, B1200},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
}};

std::atomic<std::uint32_t> ConfiguredBaudRate{DefaultKernelSerialBaudRate};
std::atomic<bool> LowLatencyRefused{false};
// Why this thread's latest open was refused because the node belongs to
// another device now; empty otherwise.
thread_local std::string LastOpenRefusal;

std::function<std::optional<TKernelSerialDevice>(const std::string&)>& OwnerLookup() {
  static std::function<std::optional<TKernelSerialDevice>(const std::string&)> lookup;
  return lookup;
}

std::optional<TKernelSerialDevice> NodeOwner(const std::string& node) {
  return OwnerLookup() ? OwnerLookup()(node) : KernelSerialDeviceAt(node);
}
// Whether an open found no latency timer to read back, and the first node
// whose timer was still above low latency.
std::atomic<bool> LatencyUnknown{false};
std::mutex SlowLatencyLock;
std::optional<TSlowLatencyTimer> SlowLatency;

// Open errors by node: written by the scan and write threads, read by the
// driver checks on the main thread.
std::mutex OpenErrorsLock;
std::map<std::string, int> OpenErrors;

void RecordOpenError(const std::string& node, int error) {
  std::lock_guard lock(OpenErrorsLock);
  if (error == 0) {
    OpenErrors.erase(node);
  } else {
    OpenErrors[node] = error;
  }
}

speed_t SpeedOf(std::uint32_t baud) {
  for (const auto& [rate, speed] : BaudRates) {
    if (rate == baud) {
      return speed;
    }
  }
  return B9600;
}

// Raw 8N1, no flow control of any kind, the modem lines kept at close,
// reads that never wait.
bool MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    return false;
  }
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  // Without HUPCL, closing leaves DTR and RTS as they are: a board that
  // wires DTR to its reset would restart after every scan otherwise.
  settings.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB | HUPCL);
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  const speed_t speed = SpeedOf(KernelSerialBaudRate());
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// The driver's default latency timer would hold every reply back up to
// 16 ms; low latency makes it 1 ms. A driver that refuses is told once, not
// treated as a failure. True when granted.
bool AskForLowLatency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serial) == 0) {
      return true;
    }
  }
  LowLatencyRefused.store(true);
  return false;
}

// What the driver shows now decides how long a reply may pause: a granted
// request reads back 1, a udev rule may have set 1 all the same, and
// otherwise the converter keeps its own timer.
std::uint32_t LatencyInForce(const TDevEntry& entry, bool lowLatencyGranted) {
  const std::optional<std::uint32_t> shown = ReadLatencyTimer(entry.Node);
  if (!shown) {
    LatencyUnknown.store(true);
    return lowLatencyGranted ? LowLatencyMs : ChipDefaultLatencyMs;
  }
  if (*shown > LowLatencyMs) {
    std::lock_guard lock(SlowLatencyLock);
    if (!SlowLatency) {
      SlowLatency = TSlowLatencyTimer{entry.Node, entry.SerialText, *shown};
    }
  }
  return std::max(*shown, LowLatencyMs);
}

// The errors of a node whose device has gone.
bool IsHangUp(int error) {
  return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE;
}

// Another program that holds the node open (one that opened it before the
// exclusive flag was set) would take the device's replies: the node is
// given up, and the driver checks name who holds it.
bool HeldByAnotherProcess(const std::string& node) {
  return !ProcessesHolding(node).empty();
}

bool Usable(const TDevEntry& entry) {
  return entry.SerialFd >= 0 && !entry.SerialHungUp;
}

// Waits up to `ms` for `events`; the revents, 0 on time-out.
short WaitFor(int fd, short events, std::uint32_t ms) {
  pollfd one{fd, events, 0};
  const int timeout = static_cast<int>(std::min<std::uint32_t>(ms, 60000));
  int ready = 0;
  do {
    ready = poll(&one, 1, timeout);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 ? one.revents : 0;
}

}  // namespace

bool IsSupportedBaudRate(std::uint32_t baud) {
  return std::any_of(BaudRates.begin(), BaudRates.end(),
                     [baud](const auto& entry) { return entry.first == baud; });
}

void SetKernelSerialBaudRate(std::uint32_t baud) {
  ConfiguredBaudRate.store(IsSupportedBaudRate(baud) ? baud : DefaultKernelSerialBaudRate);
}

std::uint32_t KernelSerialBaudRate() {
  return ConfiguredBaudRate.load();
}

bool KernelSerialOpen(TDevEntry& entry) {
  entry.SerialHungUp = false;
  LastOpenRefusal.clear();
  const int fd = open(entry.Node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    RecordOpenError(entry.Node, errno);
    return false;
  }
  // Asked after the open: should the node change hands after this, the
  // descriptor belongs to the device that left and every call on it fails.
  if (auto refusal = NodeOwnerRefusal(entry, NodeOwner(entry.Node))) {
    LastOpenRefusal = std::move(*refusal);
    close(fd);
    return false;
  }
  // Two programs of ours never share a device, root or not (root passes
  // TIOCEXCL); other programs are kept out by TIOCEXCL.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    RecordOpenError(entry.Node, errno);
    close(fd);
    return false;
  }
  if (ioctl(fd, TIOCEXCL) != 0 || !MakeRaw(fd)) {
    RecordOpenError(entry.Node, errno != 0 ? errno : EIO);
    close(fd);
    return false;
  }
  if (HeldByAnotherProcess(entry.Node)) {
    RecordOpenError(entry.Node, EBUSY);
    ioctl(fd, TIOCNXCL);
    close(fd);
    return false;
  }
  entry.SerialLatencyMs = LatencyInForce(entry, AskForLowLatency(fd));
  tcflush(fd, TCIOFLUSH);
  RecordOpenError(entry.Node, 0);
  entry.SerialFd = fd;
  return true;
}

void KernelSerialClose(TDevEntry& entry) {
  if (entry.SerialFd >= 0) {
    if (!entry.SerialHungUp) {
      tcflush(entry.SerialFd, TCIOFLUSH);
      // The exclusive flag can outlive this descriptor on some drivers.
      ioctl(entry.SerialFd, TIOCNXCL);
    }
    close(entry.SerialFd);
  }
  entry.SerialFd = -1;
}

bool KernelSerialWriteChunk(TDevEntry& entry, const std::uint8_t* data, std::uint32_t count,
                            std::uint32_t& written) {
  written = 0;
  if (!Usable(entry)) {
    return false;
  }
  const std::uint32_t start = GetTickCount32();
  while (written < count) {
    const ssize_t sent = write(entry.SerialFd, data + written, count - written);
    if (sent > 0) {
      written += static_cast<std::uint32_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0 && errno == EAGAIN) {
      const std::uint32_t spent = GetTickCount32() - start;
      if (spent >= WriteTimeoutMs) {
        return true;  // a short count: the driver took no more in time
      }
      const short events = WaitFor(entry.SerialFd, POLLOUT, WriteTimeoutMs - spent);
      if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        entry.SerialHungUp = true;
        return false;
      }
      continue;
    }
    entry.SerialHungUp = sent == 0 || IsHangUp(errno);
    return false;
  }
  return true;
}

std::int32_t KernelSerialRead(TDevEntry& entry, std::uint8_t* buffer, std::uint32_t maxBytes,
                              std::uint32_t timeoutMs) {
  const std::uint32_t start = GetTickCount32();
  if (entry.SerialFd < 0) {
    return 0;
  }
  if (maxBytes > 0) {
    std::memset(buffer, 0, maxBytes);
  }
  if (entry.SerialHungUp) {
    return 0;
  }
  const std::uint32_t quietMs = ReplyQuietMs(entry.SerialLatencyMs);
  std::uint32_t got = 0;
  while (got < maxBytes) {
    // Wait for the first byte, then for each further piece for no longer
    // than the line may stay quiet within a reply; a hang-up is seen at once.
    const std::uint32_t spent = GetTickCount32() - start;
    if (spent > timeoutMs) {
      break;
    }
    const std::uint32_t left = timeoutMs - spent;
    const short events =
        WaitFor(entry.SerialFd, POLLIN,
                std::max<std::uint32_t>(got == 0 ? left : std::min(left, quietMs), 1));
    if ((events & POLLIN) == 0) {
      if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        entry.SerialHungUp = true;
        return 0;
      }
      if (got > 0) {
        break;  // quiet for longer than a pause within a reply: it is whole
      }
      continue;
    }
    ssize_t n = 0;
    do {
      n = read(entry.SerialFd, buffer + got, maxBytes - got);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      got += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n == 0 || IsHangUp(errno)) {
      entry.SerialHungUp = true;
      return 0;
    }
    if (errno != EAGAIN) {
      break;
    }
  }
  return static_cast<std::int32_t>(std::min(got, maxBytes));
}

void KernelSerialDiscardQueued(TDevEntry& entry) {
  if (!Usable(entry)) {
    return;
  }
  const std::uint32_t start = GetTickCount32();
  const std::uint32_t quietMs = ReplyQuietMs(entry.SerialLatencyMs);
  std::array<std::uint8_t, 256> scratch{};
  while (WithinTimeout(start, GetTickCount32(), DiscardBoundMs)) {
    const short events = WaitFor(entry.SerialFd, POLLIN, quietMs);
    if ((events & POLLIN) == 0) {
      if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        entry.SerialHungUp = true;
      }
      return;
    }
    ssize_t n = 0;
    do {
      n = read(entry.SerialFd, scratch.data(), scratch.size());
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && IsHangUp(errno))) {
      entry.SerialHungUp = true;
      return;
    }
    if (n < 0 && errno != EAGAIN) {
      return;
    }
  }
}

std::string KernelSerialOpenRefusal() {
  return LastOpenRefusal;
}

std::optional<int> KernelSerialOpenError(const std::string& node) {
  std::lock_guard lock(OpenErrorsLock);
  const auto found = OpenErrors.find(node);
  if (found == OpenErrors.end()) {
    return std::nullopt;
  }
  return found->second;
}

bool KernelSerialLowLatencyRefused() {
  return LowLatencyRefused.load();
}

bool KernelSerialLatencyUnknown() {
  return LatencyUnknown.load();
}

std::optional<TSlowLatencyTimer> KernelSerialSlowLatencyTimer() {
  std::lock_guard lock(SlowLatencyLock);
  return SlowLatency;
}

void SetKernelSerialNodeOwnersForTesting(
    std::function<std::optional<TKernelSerialDevice>(const std::string&)> lookup) {
  OwnerLookup() = std::move(lookup);
}

void ResetKernelSerialStateForTesting() {
  std::lock_guard lock(OpenErrorsLock);
  OpenErrors.clear();
  LowLatencyRefused.store(false);
  LatencyUnknown.store(false);
  std::lock_guard slowLock(SlowLatencyLock);
  SlowLatency.reset();
}

// SPDX-License-Identifier: Apache-2.0
#include "sim/kernel/SerialPortState.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace nxdevsim::kernel {
namespace {

// The chip's clock over two, as the driver reports an FT232R's base.
constexpr int kBaudBase = 24'000'000;
// usb-serial's defaults, in hundredths of a second.
constexpr unsigned short kCloseDelay = 50;
constexpr unsigned short kClosingWait = 3000;
constexpr uint32_t kLongestLatencyMs = 255;

// One read of at most 64 bytes. A missing, unreadable or empty file gives an empty string, which
// takeInAttribute() handles as a value that is no number.
std::string readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  char buf[64];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof(buf));
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Without O_CREAT the file must already exist. A failure goes unreported, and shown_ then differs
// from what the file holds.
void writeSmallFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  ssize_t n;
  do {
    n = ::write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
}

}  // namespace

SerialPortState::SerialPortState(std::string latencyFile, int line, bool refusesLowLatency)
    : file_(std::move(latencyFile)), line_(line), refusesLowLatency_(refusesLowLatency) {
  // showAttribute() expects the lock held; it makes the file read "16\n" from the start.
  std::lock_guard guard(lock_);
  showAttribute();
}

serial_struct SerialPortState::get() {
  std::lock_guard guard(lock_);
  serial_struct ss{};
  ss.line = line_;
  ss.flags = flags_;
  ss.baud_base = kBaudBase;
  ss.custom_divisor = customDivisor_;
  ss.close_delay = kCloseDelay;
  ss.closing_wait = kClosingWait;
  return ss;
}

// Takes in the attribute first, or the showAttribute() at the end would overwrite a value just
// written there. A refused request changes neither flags nor divisor.
int SerialPortState::set(const serial_struct& wanted) {
  std::lock_guard guard(lock_);
  takeInAttribute();
  // The XOR leaves the flags that differ, and the mask drops those a user may change. The two
  // delays must come back as get() gave them, 50 and 3000.
  if (((wanted.flags ^ flags_) & ~ASYNC_USR_MASK) != 0 || wanted.close_delay != kCloseDelay ||
      wanted.closing_wait != kClosingWait) {
    return EPERM;
  }
  if (refusesLowLatency_ && (wanted.flags & ASYNC_LOW_LATENCY) != 0) {
    return EINVAL;
  }
  flags_ = (flags_ & ~ASYNC_USR_MASK) | (wanted.flags & ASYNC_USR_MASK);
  customDivisor_ = wanted.custom_divisor;
  showAttribute();
  return 0;
}

uint32_t SerialPortState::latencyInForce() {
  std::lock_guard guard(lock_);
  takeInAttribute();
  return (flags_ & ASYNC_LOW_LATENCY) != 0 ? kLowLatencyMs : stored_;
}

int SerialPortState::modemBits() {
  std::lock_guard guard(lock_);
  return lines_ | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
}

bool SerialPortState::setModemLines(int bits) {
  std::lock_guard guard(lock_);
  const int wanted = bits & (TIOCM_DTR | TIOCM_RTS);
  const bool changed = wanted != lines_;
  lines_ = wanted;
  return changed;
}

// Example: with low latency on, "40\n" in the file makes stored_ 40 while the file goes back to
// "1\n"; 40 applies once the flag is cleared.
void SerialPortState::takeInAttribute() {
  const std::string now = readSmallFile(file_);
  if (now == shown_) {
    return;
  }
  // Written from outside: a number of 0 to 255 is stored, anything else is
  // refused as the driver refuses it (the attribute keeps its value).
  uint32_t value = 0;
  const char* end = now.data() + now.size();
  while (end > now.data() && (end[-1] == '\n' || end[-1] == ' ')) {
    --end;
  }
  const auto [rest, error] = std::from_chars(now.data(), end, value);
  // The whole text must be the number: "12ms" stops early, "-5" does not parse and "300" is too
  // large, so each leaves stored_ alone.
  if (error == std::errc() && rest == end && end != now.data() && value <= kLongestLatencyMs) {
    stored_ = value;
  }
  showAttribute();
}

void SerialPortState::showAttribute() {
  const uint32_t shown = (flags_ & ASYNC_LOW_LATENCY) != 0 ? kLowLatencyMs : stored_;
  // Kept exactly as written, newline included, so that the next takeInAttribute() does not take
  // our own text for news.
  shown_ = std::to_string(shown) + "\n";
  writeSmallFile(file_, shown_);
}

}  // namespace nxdevsim::kernel

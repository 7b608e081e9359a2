// SPDX-License-Identifier: Apache-2.0
// A program for the kernel device tests to run under umockdev's preload, as
// the application runs: it finds the devices through libudev, opens their
// nodes and talks through them as a serial-port program does. It takes one
// command per line on standard input and answers each with one line (a
// listing: several, then "end"):
//
//   list                   the tty devices with a USB parent, one per line
//   open NODE              open the node (read/write, no controlling tty)
//   reopen                 close the node and open it again at once
//   name                   ttyname() of the open node
//   raw                    cfmakeraw on the open node
//   termios                whether echo, line editing and CR/LF translation are off
//   write HEX              write the bytes
//   write-in N HEX         write the bytes N at a time, one write call each
//   writev HEX             write the bytes with one writev call, in two pieces
//   read N MS              read up to N bytes, waiting up to MS for them
//   timed-exchange HEX N MS  write the bytes, then read as read does,
//                          answering "ok FIRST LAST HEX": the microseconds
//                          from just before the write to the first and to
//                          the last byte
//   waiting N MS           poll FIONREAD until it reports N bytes, up to MS
//   ioctl exclusive|serial TIOCEXCL / TIOCGSERIAL on the node
//   low-latency on|off     TIOCGSERIAL, ASYNC_LOW_LATENCY set or cleared, TIOCSSERIAL
//   serial-change          TIOCSSERIAL asking for more than a user may change
//   hupcl on|off           HUPCL set or cleared on the open node
//   lines                  TIOCMGET: "ok dtr=on|off rts=on|off"
//   drop-dtr               TIOCMBIC with TIOCM_DTR
//   latency NODE           the latency_timer attribute of the node's usb-serial port
//   set-latency NODE TEXT  writes TEXT to that attribute, as a udev rule does
//   hangup MS              wait for a hang-up, then read and write once
//   close
//   monitor                a udev monitor on tty and usb_device events
//   event MS               the monitor's next event
//
// Failures answer "error <errno name>"; bytes travel as hex.

#include <fcntl.h>
#include <libudev.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// AddressSanitizer wants its runtime first among the loaded libraries; under
// the preload it is not.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "verify_asan_link_order=0";
}

namespace {

using Clock = std::chrono::steady_clock;

std::string hex(const void* data, size_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

std::string hex(const char* text) {
  return text == nullptr ? "-" : hex(text, std::strlen(text));
}

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string failure() {
  const char* name = strerrorname_np(errno);
  return std::string("error ") + (name != nullptr ? name : std::to_string(errno));
}

const char* orDash(const char* s) {
  return s == nullptr ? "-" : s;
}

class Probe {
 public:
  Probe() : udev_(udev_new()) {}
  ~Probe() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (monitor_ != nullptr) {
      udev_monitor_unref(monitor_);
    }
    udev_unref(udev_);
  }

  std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "list") {
      return list();
    }
    if (command == "open" || command == "reopen") {
      if (command == "open") {
        in >> path_;
      }
      if (fd_ >= 0) {
        ::close(fd_);
      }
      fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      return fd_ < 0 ? failure() : "ok";
    }
    if (command == "name") {
      const char* name = ::ttyname(fd_);
      return name == nullptr ? failure() : std::string("ok ") + name;
    }
    if (command == "close") {
      if (fd_ >= 0) {
        ::close(fd_);
      }
      fd_ = -1;
      return "ok";
    }
    if (command == "raw") {
      termios t{};
      if (::tcgetattr(fd_, &t) != 0) {
        return failure();
      }
      ::cfmakeraw(&t);
      return ::tcsetattr(fd_, TCSANOW, &t) == 0 ? "ok" : failure();
    }
    if (command == "termios") {
      termios t{};
      if (::tcgetattr(fd_, &t) != 0) {
        return failure();
      }
      const bool raw = (t.c_lflag & (ECHO | ICANON | ISIG)) == 0 &&
                       (t.c_iflag & (ICRNL | INLCR | IGNCR | IXON)) == 0 &&
                       (t.c_oflag & OPOST) == 0;
      return raw ? "raw" : "cooked";
    }
    if (command == "write") {
      std::string text;
      in >> text;
      auto bytes = unhex(text);
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      return n < 0 ? failure() : "ok " + std::to_string(n);
    }
    if (command == "write-in") {
      size_t piece = 1;
      std::string text;
      in >> piece >> text;
      return writeIn(unhex(text), std::max<size_t>(piece, 1));
    }
    if (command == "writev") {
      std::string text;
      in >> text;
      auto bytes = unhex(text);
      const size_t half = bytes.size() / 2;
      iovec pieces[2] = {{bytes.data(), half}, {bytes.data() + half, bytes.size() - half}};
      const ssize_t n = ::writev(fd_, pieces, 2);
      return n < 0 ? failure() : "ok " + std::to_string(n);
    }
    if (command == "read") {
      size_t count = 0;
      int ms = 0;
      in >> count >> ms;
      return read(count, ms);
    }
    if (command == "timed-exchange") {
      std::string text;
      size_t count = 0;
      int ms = 0;
      in >> text >> count >> ms;
      return timedExchange(unhex(text), count, ms);
    }
    if (command == "waiting") {
      int count = 0;
      int ms = 0;
      in >> count >> ms;
      const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
      int n = 0;
      do {
        if (::ioctl(fd_, FIONREAD, &n) != 0) {
          return failure();
        }
        if (n >= count) {
          break;
        }
        ::usleep(2000);
      } while (Clock::now() < deadline);
      return "ok " + std::to_string(n);
    }
    if (command == "ioctl") {
      std::string which;
      in >> which;
      int rc;
      if (which == "exclusive") {
        rc = ::ioctl(fd_, TIOCEXCL);
      } else {
        serial_struct info{};
        rc = ::ioctl(fd_, TIOCGSERIAL, &info);
      }
      return rc == 0 ? "ok" : failure();
    }
    if (command == "low-latency") {
      std::string which;
      in >> which;
      serial_struct info{};
      if (::ioctl(fd_, TIOCGSERIAL, &info) != 0) {
        return failure();
      }
      info.flags =
          which == "on" ? (info.flags | ASYNC_LOW_LATENCY) : (info.flags & ~ASYNC_LOW_LATENCY);
      return ::ioctl(fd_, TIOCSSERIAL, &info) == 0 ? "ok" : failure();
    }
    if (command == "hupcl") {
      std::string which;
      in >> which;
      termios t{};
      if (::tcgetattr(fd_, &t) != 0) {
        return failure();
      }
      t.c_cflag = which == "on" ? (t.c_cflag | HUPCL) : (t.c_cflag & ~HUPCL);
      return ::tcsetattr(fd_, TCSANOW, &t) == 0 ? "ok" : failure();
    }
    if (command == "lines") {
      int bits = 0;
      if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
        return failure();
      }
      return std::string("ok dtr=") + ((bits & TIOCM_DTR) != 0 ? "on" : "off") +
             " rts=" + ((bits & TIOCM_RTS) != 0 ? "on" : "off");
    }
    if (command == "drop-dtr") {
      const int bits = TIOCM_DTR;
      return ::ioctl(fd_, TIOCMBIC, &bits) == 0 ? "ok" : failure();
    }
    if (command == "serial-change") {
      serial_struct info{};
      if (::ioctl(fd_, TIOCGSERIAL, &info) != 0) {
        return failure();
      }
      info.flags |= ASYNC_SPD_HI | ASYNC_SKIP_TEST;
      return ::ioctl(fd_, TIOCSSERIAL, &info) == 0 ? "ok" : failure();
    }
    if (command == "latency" || command == "set-latency") {
      std::string node;
      std::string text;
      in >> node >> text;
      return latency(node, command == "set-latency" ? std::optional(text) : std::nullopt);
    }
    if (command == "hangup") {
      int ms = 0;
      in >> ms;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0 || (p.revents & POLLHUP) == 0) {
        return "timeout";
      }
      char c;
      const ssize_t r = ::read(fd_, &c, 1);
      const std::string readResult = r < 0 ? failure() : std::to_string(r);
      const ssize_t w = ::write(fd_, "x", 1);
      return "hangup read " + readResult + " write " + (w < 0 ? failure() : std::to_string(w));
    }
    if (command == "monitor") {
      monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
      if (monitor_ == nullptr) {
        return failure();
      }
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr);
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
      return udev_monitor_enable_receiving(monitor_) == 0 ? "ok" : failure();
    }
    if (command == "event") {
      int ms = 0;
      in >> ms;
      return event(ms);
    }
    return "error unknown command";
  }

 private:
  std::string list() {
    std::string out;
    udev_enumerate* e = udev_enumerate_new(udev_);
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* tty = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (tty == nullptr) {
        continue;
      }
      udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
      udev_device* interface =
          udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
      udev_device* port = udev_device_get_parent(tty);
      if (usb != nullptr) {
        out += std::string("tty ") + udev_device_get_sysname(tty) +
               " node=" + orDash(udev_device_get_devnode(tty)) +
               " subsystem=" + orDash(udev_device_get_subsystem(tty)) +
               " vendor=" + orDash(udev_device_get_sysattr_value(usb, "idVendor")) +
               " model=" + orDash(udev_device_get_sysattr_value(usb, "idProduct")) +
               " serial=" + hex(udev_device_get_sysattr_value(usb, "serial")) +
               " product=" + hex(udev_device_get_sysattr_value(usb, "product")) +
               " devpath=" + orDash(udev_device_get_sysattr_value(usb, "devpath")) +
               " usb=" + orDash(udev_device_get_sysname(usb)) +
               " usbdriver=" + orDash(udev_device_get_driver(usb)) + " interfacedriver=" +
               orDash(interface ? udev_device_get_driver(interface) : nullptr) +
               " portdriver=" + orDash(port ? udev_device_get_driver(port) : nullptr) + "\n";
      }
      udev_device_unref(tty);
    }
    udev_enumerate_unref(e);
    return out + "end";
  }

  std::string latency(const std::string& node, const std::optional<std::string>& write) {
    const std::string name = node.substr(node.rfind('/') + 1);
    udev_device* tty = udev_device_new_from_subsystem_sysname(udev_, "tty", name.c_str());
    udev_device* port =
        tty != nullptr ? udev_device_get_parent_with_subsystem_devtype(tty, "usb-serial", nullptr)
                       : nullptr;
    std::string out = "error ENOENT";
    if (port != nullptr && write) {
      const int rc = udev_device_set_sysattr_value(port, "latency_timer", write->c_str());
      out = rc == 0 ? "ok" : "error " + std::to_string(-rc);
    } else if (port != nullptr) {
      const char* value = udev_device_get_sysattr_value(port, "latency_timer");
      out = value != nullptr ? "ok " + std::string(value) : "error none";
    }
    if (tty != nullptr) {
      udev_device_unref(tty);
    }
    return out;
  }

  // As a serial-port program writes a packet: piece by piece, waiting for
  // room when the terminal has none.
  std::string writeIn(const std::vector<uint8_t>& bytes, size_t piece) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, std::min(piece, bytes.size() - done));
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 10000) <= 0) {
          return "timeout " + std::to_string(done);
        }
        continue;
      }
      if (n < 0 && errno != EINTR) {
        return failure();
      }
      done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return "ok " + std::to_string(done);
  }

  std::string timedExchange(const std::vector<uint8_t>& request, size_t count, int ms) {
    const auto start = Clock::now();
    if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      return failure();
    }
    const auto deadline = start + std::chrono::milliseconds(ms);
    std::vector<uint8_t> got;
    Clock::time_point first{};
    Clock::time_point last{};
    while (got.size() < count && Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 1))) <= 0) {
        break;
      }
      uint8_t buf[4096];
      const ssize_t n = ::read(fd_, buf, std::min(sizeof(buf), count - got.size()));
      if (n < 0 && errno == EAGAIN) {
        continue;
      }
      if (n <= 0) {
        return failure();
      }
      last = Clock::now();
      if (got.empty()) {
        first = last;
      }
      got.insert(got.end(), buf, buf + n);
    }
    const auto us = [&](Clock::time_point t) {
      return std::to_string(
          std::chrono::duration_cast<std::chrono::microseconds>(t - start).count());
    };
    return got.empty() ? std::string("timeout")
                       : "ok " + us(first) + " " + us(last) + " " + hex(got.data(), got.size());
  }

  std::string read(size_t count, int ms) {
    std::vector<uint8_t> got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        break;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
        break;
      }
      uint8_t buf[4096];
      const ssize_t n = ::read(fd_, buf, std::min(sizeof(buf), count - got.size()));
      if (n < 0 && errno == EAGAIN) {
        continue;
      }
      if (n <= 0) {
        return (n == 0 ? std::string("end ") : failure() + " ") + hex(got.data(), got.size());
      }
      got.insert(got.end(), buf, buf + n);
    }
    return "ok " + hex(got.data(), got.size());
  }

  std::string event(int ms) {
    pollfd p{udev_monitor_get_fd(monitor_), POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) {
      return "timeout";
    }
    udev_device* d = udev_monitor_receive_device(monitor_);
    if (d == nullptr) {
      return failure();
    }
    std::string s = std::string("event ") + orDash(udev_device_get_action(d)) + " " +
                    orDash(udev_device_get_subsystem(d)) + " " +
                    orDash(udev_device_get_sysname(d)) + " " + orDash(udev_device_get_devnode(d));
    udev_device_unref(d);
    return s;
  }

  udev* udev_;
  udev_monitor* monitor_ = nullptr;
  int fd_ = -1;
  std::string path_;
};

}  // namespace

int main() {
  Probe probe;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << probe.run(line) << std::endl;
  }
  return 0;
}

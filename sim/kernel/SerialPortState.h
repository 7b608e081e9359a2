// SPDX-License-Identifier: Apache-2.0
#pragma once
// The serial settings of one ttyUSB port as the ftdi_sio driver keeps them:
// the flags of TIOCGSERIAL/TIOCSSERIAL (of which an ordinary user may change
// only the user-settable ones, ASYNC_LOW_LATENCY among them) and the chip's
// latency timer, which the port's sysfs attribute `latency_timer` shows and
// takes (0 to 255 ms, 16 by default, as a udev rule writes it). While low
// latency is on, the chip's timer is 1 ms and the attribute reads 1; turning
// it off brings back the stored value.
//
// The attribute is a plain file in the testbed: what a program writes there
// is taken in at the next look. The ioctl handlers (umockdev's worker
// thread) and the host's loop both use the state, so it locks.

#include <linux/serial.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace nxdevsim::kernel {

class SerialPortState {
 public:
  static constexpr uint32_t kDefaultLatencyMs = 16;
  static constexpr uint32_t kLowLatencyMs = 1;

  // latencyFile: the attribute's file; line: the tty number. A driver that
  // refuses low latency answers any request for it with EINVAL.
  SerialPortState(std::string latencyFile, int line, bool refusesLowLatency = false);

  serial_struct get();
  // 0, or the errno the driver answers with (EPERM for a change an ordinary
  // user may not make).
  int set(const serial_struct& wanted);
  // The chip's timer now, after taking in a value written to the attribute.
  uint32_t latencyInForce();

  // The modem lines the port drives (TIOCM_DTR, TIOCM_RTS): down at plug-in,
  // raised by every open, dropped at the last close when the terminal hangs
  // up on close (HUPCL), and set by TIOCMSET/TIOCMBIS/TIOCMBIC. The input
  // lines of a device that wires none read as CTS, DSR and CD up. True when
  // the lines changed.
  int modemBits();
  bool setModemLines(int bits);

 private:
  void takeInAttribute();  // with the lock held
  void showAttribute();    // with the lock held

  std::mutex lock_;
  const std::string file_;
  const int line_;
  const bool refusesLowLatency_;
  int flags_ = 0;
  int customDivisor_ = 0;
  int lines_ = 0;
  uint32_t stored_ = kDefaultLatencyMs;
  std::string shown_;  // what the file held after our last write
};

}  // namespace nxdevsim::kernel

// SPDX-License-Identifier: Apache-2.0
#pragma once
// The simulated bus: every device the state folder knows, whether it is
// plugged in, and which connection holds it open. Carries out the control
// commands; the server owns the sockets and tells the bus about them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/device/EmulatedDevice.h"
#include "sim/server/ChipBuffer.h"
#include "sim/server/ControlCommand.h"
#include "sim/server/StateStore.h"

namespace nxdevsim::server {

struct BusDevice {
  int slot = 0;
  std::unique_ptr<device::EmulatedDevice> device;
  uint64_t handle = 0;  // id of the connection that holds it open; 0: closed
  // New at every plug-in and removal, and unique on the bus, so that a
  // pending reply or event of an earlier stay never reaches a later one.
  uint64_t presence = 0;
  // The device's serial line to its converter chip: free again at
  // lineFreeAt; the chip, and the moment it is next woken to send.
  std::chrono::steady_clock::time_point lineFreeAt{};
  ChipBuffer chip;
  std::optional<std::chrono::steady_clock::time_point> releaseAt;
  // A device the kernel driver holds: whether the kernel device host was
  // asked to present this stay, the node it presents it at (empty until it
  // has), and the product string it presented (none: left out by a fault).
  bool withKernelHost = false;
  std::string node;
  std::optional<std::string> presentedProduct;
  // The modem lines its node drives, as the kernel device host reports them
  // (down at each plug-in), and how often a drop of DTR restarted it.
  bool dtr = false;
  bool rts = false;
  uint64_t dtrRestarts = 0;

  bool plugged() const { return device->profile().plugged; }
  const std::string& serial() const { return device->profile().serial; }
  bool kernelHeld() const { return device->profile().driver == device::DeviceDriver::Kernel; }
  // How long one byte (start bit, 8 data bits, stop bit) takes on the line;
  // 0 when the line has no rate of its own.
  std::chrono::nanoseconds lineByteTime() const {
    const uint32_t baud = device->profile().baudRate;
    return std::chrono::nanoseconds(baud == 0 ? 0 : 10'000'000'000LL / baud);
  }
  // The device comes onto the bus: an FTDI chip starts with its default
  // timer; an NXUSB device has no converter between it and the host.
  void powerOn(std::chrono::steady_clock::time_point now) {
    chip.restart(device->profile().kind == device::BusKind::Ftdi ? ChipBuffer::kDefaultLatency
                                                                 : std::chrono::milliseconds(0),
                 now);
    lineFreeAt = now;
    releaseAt.reset();
    dtr = false;
    rts = false;
  }
};

struct ControlResult {
  int exitCode = 0;  // 0 done, 1 refused (unknown device, ...), 2 bad command
  std::string out;
  std::string err;
  std::vector<uint8_t> blob;
  bool stopServer = false;
};

class Bus {
 public:
  struct Hooks {
    std::function<void(BusDevice&)> leaving;        // the device is about to leave the bus
    std::function<void(BusDevice&)> arrived;        // the device has come onto the bus
    std::function<void(BusDevice&)> faultsChanged;  // its faults were replaced
    std::function<void()> announce;                 // device nodes changed
    // The root of the kernel devices' testbed; empty when no kernel device
    // host runs, and a device the kernel driver holds cannot be plugged in.
    std::function<std::string()> kernelRoot;
  };

  Bus(std::unique_ptr<StateStore> store, Hooks hooks);

  // Brings back what the state folder holds; damaged devices are reported.
  void restore(std::vector<std::string>& problems);
  // Hands the restored devices that the kernel driver holds to the kernel
  // device host; without one they stay unplugged (reported).
  void presentRestored(std::vector<std::string>& problems);

  BusDevice* find(const std::string& serial);
  BusDevice* findSlot(int slot);
  std::vector<BusDevice*> pluggedDevices(device::BusKind kind);
  bool anyPlugged() const;

  ControlResult execute(const ControlCommand& command);

  // Also used when a device's own fault or command makes it leave or return.
  void unplug(BusDevice& d);
  void plugBack(BusDevice& d);
  void saveProfile(BusDevice& d);

  std::string listing() const;

  // Where a device the kernel driver holds sits on the USB bus, by slot.
  static std::string kernelPortPath(int slot);

 private:
  ControlResult plug(const PlugCommand& c);

  std::unique_ptr<StateStore> store_;
  Hooks hooks_;
  std::vector<std::unique_ptr<BusDevice>> devices_;
  uint64_t lastPresence_ = 0;
};

}  // namespace nxdevsim::server

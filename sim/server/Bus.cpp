// SPDX-License-Identifier: Apache-2.0
#include "sim/server/Bus.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "sim/device/TextEscape.h"

namespace nxdevsim::server {

using device::BusKind;
using device::DeviceProfile;

namespace {

// The fields are exit code, output, error text, blob and the stop flag. Code 1 means the command
// was understood but the bus cannot carry it out as things stand.
ControlResult refused(std::string message) {
  return {1, {}, std::move(message), {}, false};
}

ControlResult noKernelHost(const std::string& serial) {
  return refused("device \"" + device::escapeText(serial) +
                 "\" is held by the kernel driver, and no kernel device host runs (start the "
                 "server with --kernel-devices)");
}

// A value as one shell word: quoted only when it has to be.
std::string shellWord(const std::string& value) {
  // An empty value does not count as plain, because unquoted it would vanish from the command
  // line; it comes out as a pair of single quotes.
  const bool plain = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,:@%", c) != nullptr;
  });
  if (plain) {
    return value;
  }
  std::string quoted = "'";
  for (char c : value) {
    // A single quote cannot stand inside single quotes, so it ends the quoting, adds an escaped
    // quote and starts quoting again: a'b becomes 'a'\''b'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// Joins the lambdas given to std::visit into one callable with an overload for each command type.
// A command type that no lambda accepts is a compile error.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

Bus::Bus(std::unique_ptr<StateStore> store, Hooks hooks)
    : store_(std::move(store)), hooks_(std::move(hooks)) {}

void Bus::restore(std::vector<std::string>& problems) {
  for (auto& stored : store_->load(problems)) {
    // Lookups go by serial and stop at the first match, so a second device with the same serial
    // could not be reached. The first one loaded wins.
    if (find(stored.profile.serial) != nullptr) {
      problems.push_back("device " + std::to_string(stored.slot) + " repeats serial \"" +
                         device::escapeText(stored.profile.serial) + "\"; left out");
      continue;
    }
    std::string error;
    auto dev =
        device::EmulatedDevice::create(stored.profile, store_->flashPath(stored.slot), error);
    if (!dev) {
      problems.push_back("device " + std::to_string(stored.slot) + ": " + error);
      continue;
    }
    auto entry = std::make_unique<BusDevice>();
    entry->slot = stored.slot;
    entry->device = std::move(dev);
    // No hook runs here, because restoring comes before the server listens or a kernel device host
    // exists; presentRestored() makes up for that later.
    entry->powerOn(std::chrono::steady_clock::now());
    devices_.push_back(std::move(entry));
  }
}

void Bus::presentRestored(std::vector<std::string>& problems) {
  const bool host = !hooks_.kernelRoot().empty();
  for (auto& d : devices_) {
    if (!d->plugged() || !d->kernelHeld()) {
      continue;
    }
    if (!host) {
      problems.push_back("device " + std::to_string(d->slot) + " (\"" +
                         device::escapeText(d->serial()) +
                         "\") is held by the kernel driver, but no kernel device host runs "
                         "(--kernel-devices); it stays unplugged");
      // Calls leaveBus() directly and not unplug(), since the device was not presented in this run
      // and the hooks have nothing to withdraw or announce.
      d->device->leaveBus();
      saveProfile(*d);
      continue;
    }
    // The number must be new before arrived() runs, because the hook stores it with its request to
    // recognise the answer.
    d->presence = ++lastPresence_;
    d->powerOn(std::chrono::steady_clock::now());
    hooks_.arrived(*d);
  }
}

std::string Bus::kernelPortPath(int slot) {
  return "1-1." + std::to_string(slot);
}

// The pointer stays valid while other devices are added, because the vector holds pointers to the
// entries. It dies when plug() replaces the device.
BusDevice* Bus::find(const std::string& serial) {
  for (auto& d : devices_) {
    if (d->serial() == serial) {
      return d.get();
    }
  }
  return nullptr;
}

BusDevice* Bus::findSlot(int slot) {
  for (auto& d : devices_) {
    if (d->slot == slot) {
      return d.get();
    }
  }
  return nullptr;
}

std::vector<BusDevice*> Bus::pluggedDevices(BusKind kind) {
  std::vector<BusDevice*> found;
  for (auto& d : devices_) {
    if (d->plugged() && d->device->profile().kind == kind) {
      found.push_back(d.get());
    }
  }
  return found;
}

bool Bus::anyPlugged() const {
  return std::any_of(devices_.begin(), devices_.end(), [](const auto& d) { return d->plugged(); });
}

void Bus::saveProfile(BusDevice& d) {
  std::string error;
  // The running device stays as it is; a failed save only costs persistence.
  (void)store_->save(d.slot, d.device->profile(), error);
}

void Bus::unplug(BusDevice& d) {
  // Runs while the handle and the kernel host flag are still set: the hook needs them to withdraw
  // the node and to close the connection that holds the device.
  hooks_.leaving(d);
  d.handle = 0;
  d.presence = ++lastPresence_;
  d.powerOn(std::chrono::steady_clock::now());
  d.device->leaveBus();
  saveProfile(d);
  hooks_.announce();
}

// The order matters: the hook that presents the device reads its presence and its state, so both
// are settled first. The announcement comes last, so that it can wait for the request the hook has
// just made.
void Bus::plugBack(BusDevice& d) {
  d.presence = ++lastPresence_;
  d.powerOn(std::chrono::steady_clock::now());
  d.device->plugIn();
  saveProfile(d);
  hooks_.arrived(d);
  hooks_.announce();
}

ControlResult Bus::plug(const PlugCommand& c) {
  // Tested before anything is changed, so a refused plug leaves an unplugged device of the same
  // serial in place.
  if (c.profile.driver == device::DeviceDriver::Kernel && hooks_.kernelRoot().empty()) {
    return noKernelHost(c.profile.serial);
  }
  if (BusDevice* old = find(c.profile.serial)) {
    if (old->plugged()) {
      return refused("a device with serial \"" + device::escapeText(c.profile.serial) +
                     "\" is already plugged in");
    }
    // A new device with the serial of one that was taken away replaces it.
    store_->remove(old->slot);
    // The stored slot is removed before this, while old is still valid; the erase destroys the
    // entry it points to.
    devices_.erase(std::find_if(devices_.begin(), devices_.end(),
                                [old](const auto& d) { return d.get() == old; }));
  }
  const int slot = store_->newSlot();
  DeviceProfile profile = c.profile;
  // The device is saved and created as unplugged, and plugBack() then brings it onto the bus by
  // the same path as a replug.
  profile.plugged = false;
  std::string error;
  if (!store_->save(slot, profile, error)) {
    // Giving the slot back on failure keeps a half-made device from being loaded at the next
    // start.
    store_->remove(slot);
    return refused(error);
  }
  auto dev = device::EmulatedDevice::create(profile, store_->flashPath(slot), error);
  if (!dev) {
    store_->remove(slot);
    return refused(error);
  }
  auto entry = std::make_unique<BusDevice>();
  entry->slot = slot;
  entry->device = std::move(dev);
  // Taken before the pointer is moved away. It stays valid, as the entry itself does not move.
  BusDevice& d = *entry;
  devices_.push_back(std::move(entry));
  plugBack(d);
  return {};
}

ControlResult Bus::execute(const ControlCommand& command) {
  // Returns a refusal for an unknown serial and nothing on success, so a caller passes on whatever
  // it gets and otherwise uses out.
  auto lookup = [this](const std::string& serial, BusDevice*& out) -> std::optional<ControlResult> {
    out = find(serial);
    if (out == nullptr) {
      return refused("no device with serial \"" + device::escapeText(serial) + "\"");
    }
    return std::nullopt;
  };
  BusDevice* d = nullptr;
  return std::visit(
      Overloaded{
          [&](const PlugCommand& c) { return plug(c); },
          [&](const UnplugCommand& c) {
            if (auto r = lookup(c.serial, d)) {
              return *r;
            }
            if (!d->plugged()) {
              return refused("device \"" + device::escapeText(c.serial) + "\" is not plugged in");
            }
            unplug(*d);
            return ControlResult{};
          },
          [&](const ReplugCommand& c) {
            if (auto r = lookup(c.serial, d)) {
              return *r;
            }
            // Comes before the unplug, so a refused replug leaves the device as it was.
            if (d->kernelHeld() && hooks_.kernelRoot().empty()) {
              return noKernelHost(c.serial);
            }
            if (d->plugged()) {
              unplug(*d);
            }
            plugBack(*d);
            return ControlResult{};
          },
          [&](const ResetCommand& c) {
            // The whole list is checked before a device is touched: when the third of three
            // serials is unknown, the first two stay plugged in.
            std::vector<BusDevice*> reset;
            for (const std::string& serial : c.serials) {
              if (auto r = lookup(serial, d)) {
                return *r;
              }
              if (!d->plugged()) {
                return refused("device \"" + device::escapeText(serial) + "\" is not plugged in");
              }
              if (d->kernelHeld() && hooks_.kernelRoot().empty()) {
                return noKernelHost(serial);
              }
              reset.push_back(d);
            }
            // All leave first, so every node number is free again when they
            // are probed anew.
            for (BusDevice* leaving : reset) {
              unplug(*leaving);
            }
            for (BusDevice* back : reset) {
              plugBack(*back);
            }
            return ControlResult{};
          },
          [&](const ListCommand&) {
            return ControlResult{0, listing(), {}, {}, false};
          },
          [&](const DumpFlashCommand& c) {
            if (auto r = lookup(c.serial, d)) {
              return *r;
            }
            d->device->flash().flush();
            // The blob is a copy, because the reply may be sent later, after the kernel device
            // host has settled, when the flash could have changed.
            auto bytes = d->device->flash().bytes();
            return ControlResult{0, {}, {}, {bytes.begin(), bytes.end()}, false};
          },
          [&](const FaultCommand& c) {
            if (auto r = lookup(c.serial, d)) {
              return *r;
            }
            std::string error;
            // Code 2 and not 1, because the command's own fault text is at fault and not the state
            // of the bus.
            if (!d->device->setFaults(c.faultTexts, error)) {
              return ControlResult{2, {}, "fault: " + error, {}, false};
            }
            saveProfile(*d);
            // Called once the new faults are in force, since the hook works out the node's access
            // from the device's current state.
            hooks_.faultsChanged(*d);
            return ControlResult{};
          },
          [&](const StopCommand&) {
            // Only sets a flag; the server acts on it after it has queued the reply, so the client
            // still gets an answer.
            return ControlResult{0, {}, {}, {}, true};
          },
          [&](const KernelEnvCommand&) {
            const std::string root = hooks_.kernelRoot();
            if (root.empty()) {
              return refused("no kernel device host runs (start the server with --kernel-devices)");
            }
            // The output is two shell assignments, one per line. The root is quoted where needed,
            // so a path with spaces stays one word.
            return ControlResult{
                0,
                "LD_PRELOAD=libumockdev-preload.so.0\nUMOCKDEV_DIR=" + shellWord(root) + "\n",
                {},
                {},
                false};
          },
      },
      command);
}

// Builds a table with a header row and one row per device, plugged or not. The entries of fields
// must keep the order and number of the header's columns. Free texts are escaped, so that their
// characters are not taken for the table's own separators.
std::string Bus::listing() const {
  std::string out =
      "slot\tserial\tkind\tstate\tmode\tnext-mode\tprocessor\tlayout\tfirmware\tloader\t"
      "written-version\tcode\tdescription\topen\tfaults\tlast-finish\tdriver\tport\tnode\t"
      "dtr\trts\trestarts\n";
  for (const auto& d : devices_) {
    const DeviceProfile& p = d->device->profile();
    std::string faults;
    for (const auto& f : p.faults) {
      if (!faults.empty()) {
        faults += ' ';
      }
      faults += device::escapeText(f);
    }
    const std::string fields[] = {
        std::to_string(d->slot),
        device::escapeText(p.serial),
        std::string(device::kindName(p.kind)),
        p.plugged ? "plugged" : "unplugged",
        std::string(device::modeName(p.mode)),
        p.nextMode ? std::string(device::modeName(*p.nextMode)) : "",
        device::hex32(p.processorId),
        std::string(1, d->device->model().layoutName()),
        device::escapeText(p.firmwareVersion),
        device::escapeText(p.loaderVersion),
        device::escapeText(p.writtenVersion),
        std::to_string(p.deviceCode),
        device::escapeText(p.description),
        d->handle != 0 ? "yes" : "no",
        faults,
        std::string(d->device->lastFinish()),
        p.kind == BusKind::Ftdi ? std::string(device::driverName(p.driver)) : "",
        d->kernelHeld() ? kernelPortPath(d->slot) : "",
        device::escapeText(d->node),
        d->withKernelHost ? (d->dtr ? "on" : "off") : "",
        d->withKernelHost ? (d->rts ? "on" : "off") : "",
        d->kernelHeld() ? std::to_string(d->dtrRestarts) : "",
    };
    // Each field but the last is followed by a tab and the last by a newline, so an empty field
    // still keeps its column.
    for (size_t i = 0; i < std::size(fields); ++i) {
      out += fields[i];
      out += i + 1 < std::size(fields) ? '\t' : '\n';
    }
  }
  return out;
}

}  // namespace nxdevsim::server

// SPDX-License-Identifier: Apache-2.0
#include "link/DriverChecks.h"

#include <algorithm>
#include <cerrno>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "link/DriverApi.h"
#include "link/KernelSerialList.h"
#include "link/KernelSerialPort.h"
#include "link/LatencyTimer.h"
#include "link/LinkMessages.h"
#include "link/NodeHolders.h"
#include "link/NodeMessages.h"
#include "messages/Language.h"

// Where the rules file lies relative to the executable's folder: in an
// installed copy, and in the build tree. The build sets both.
#ifndef NXFW_UDEV_RULES_FROM_BIN
#define NXFW_UDEV_RULES_FROM_BIN "../lib/udev/rules.d/60-nxfwloader.rules"
#endif
#ifndef NXFW_UDEV_RULES_IN_BUILD
#define NXFW_UDEV_RULES_IN_BUILD "packaging/udev/60-nxfwloader.rules"
#endif

namespace {

// Explains in lines for the user why devices could not be opened or are served by no link, by
// comparing a scan's results with the system's USB devices, their interface drivers and the access
// to their nodes. AfterScan runs the checks that follow a scan and joins their lines in a fixed
// order. The checks share the set of keys already told, so an unchanged problem is reported once
// per TDriverAdvice object, however many scans find it. A check that finds nothing new adds no
// lines.
constexpr int MessageHeldBySerialDriver = 76;
constexpr int MessageNodeNotPermitted = 77;
constexpr int MessageLibrariesNotFound = 78;
constexpr int MessageSerialNodeNotPermitted = 93;
constexpr int MessageSerialNodeHeld = 94;
constexpr int MessageLowLatencyRefused = 95;
constexpr int MessageNodeNotPermittedWithoutRules = 111;
constexpr int MessageSerialNodeNotPermittedWithoutRules = 112;

std::string Text(const QString& text) {
  return text.toStdString();
}

// "A50285BI (USB 1-1.2)", or the USB name alone for a device without serial.
QString DeviceText(const TUsbDevice& device) {
  const QString place = QStringLiteral("USB ") + device.Name;
  return device.Serial.isEmpty() ? place : device.Serial + QStringLiteral(" (") + place + ')';
}

// Builds the key a finding is remembered by, such as "node/1-1.2/A50285BI". Since it holds
// finding, USB name and serial, another device in the same port, or the same device in another
// port, is told anew.
QString DeviceKey(const char* finding, const TUsbDevice& device) {
  return QLatin1String(finding) + QLatin1Char('/') + device.Name + QLatin1Char('/') + device.Serial;
}

// Both must match: the vendor id is that of the chip's maker and is shared by many unrelated
// products.
bool IsOurFtdiDevice(const TUsbDevice& device) {
  return device.VendorId == FtdiVendorId && device.Product == QLatin1String(OurFtdiDescription);
}

// The devices of the system that a listed device may be: the same serial
// text (of FTDI's vendor id for the FTDI library); for an FTDI device whose
// serial is not found, every one of ours.
std::vector<const TUsbDevice*> Candidates(const std::vector<TUsbDevice>& devices,
                                          const TDeviceIdentity& listed) {
  const QString serial = QString::fromStdString(listed.SerialText);
  const bool ftdi = listed.Kind == dkFtdi;
  std::vector<const TUsbDevice*> found;
  for (const TUsbDevice& device : devices) {
    // Without the test for an empty serial, a listed device without one would match every system
    // device that has none either.
    if (!serial.isEmpty() && device.Serial == serial &&
        (!ftdi || device.VendorId == FtdiVendorId)) {
      found.push_back(&device);
    }
  }
  // An NXUSB device without a match gets no candidates, hence no advice; the wider guess is made
  // for FTDI alone.
  if (found.empty() && ftdi) {
    for (const TUsbDevice& device : devices) {
      if (IsOurFtdiDevice(device)) {
        found.push_back(&device);
      }
    }
  }
  // The pointers lead into `devices`, so the caller must keep that vector alive and unchanged
  // while using them.
  return found;
}

}  // namespace

TDriverCheckSetup DefaultDriverCheckSetup() {
  TDriverCheckSetup setup;
  if (QCoreApplication::instance() != nullptr) {
    // Without an application object the executable's folder is unknown; the list then stays empty
    // and RulesFile falls back to the bare file name.
    const QDir exeDir(QCoreApplication::applicationDirPath());
    setup.RulesFiles << QDir::cleanPath(exeDir.filePath(QStringLiteral(NXFW_UDEV_RULES_FROM_BIN)))
                     << QDir::cleanPath(exeDir.filePath(QStringLiteral(NXFW_UDEV_RULES_IN_BUILD)));
  }
  return setup;
}

// Sysfs is built from the member Setup, not from the moved-from parameter, which relies on Setup
// being declared before Sysfs in the class.
TDriverAdvice::TDriverAdvice(TDriverCheckSetup setup)
    : Setup(std::move(setup)), Sysfs(Setup.Root) {}

// Finds a rules file the user can copy: the first of the setup's paths that is a regular file, so
// an installed copy wins over the build tree's with the default setup.
QString TDriverAdvice::RulesFile() const {
  for (const QString& file : Setup.RulesFiles) {
    if (QFileInfo(file).isFile()) {
      return file;
    }
  }
  return QLatin1String(UdevRulesFileName);
}

QString TDriverAdvice::InstalledRulesFile() const {
  for (const QString& folder : UdevRulesFolders) {
    const QString file = folder + QLatin1Char('/') + QLatin1String(UdevRulesFileName);
    // QDir::filePath returns an absolute path unchanged, which would ignore Setup.Root; mid(1)
    // drops the leading slash so that the lookup stays below that root. The path returned is the
    // one without the root, as the user knows it.
    if (QFileInfo(QDir(Setup.Root).filePath(file.mid(1))).isFile()) {
      return file;
    }
  }
  return {};
}

// Asking also marks the key as told. Callers therefore test it last, after the finding is certain;
// asked earlier, it would use up the key and silence a later real finding.
bool TDriverAdvice::FirstTime(const QString& key) {
  return Told.insert(key).second;
}

std::vector<std::string> TDriverAdvice::LibrariesMissing(const QString& libraryFolder) {
  // The key leaves out the folder, so a second call stays silent even for a different one.
  if (!FirstTime(QStringLiteral("libraries"))) {
    return {};
  }
  const QString files = DriverLibraryFileName(FtdiLibraryName) + QStringLiteral(", ") +
                        DriverLibraryFileName(NxUsbLibraryName);
  return {FormatMessage(MessageLibrariesNotFound, Text(files), Text(libraryFolder))};
}

std::vector<std::string> TDriverAdvice::CheckFtdiBinding() {
  std::vector<std::string> lines;
  for (const TUsbDevice& device : Sysfs.Devices()) {
    if (!IsOurFtdiDevice(device)) {
      continue;
    }
    // The first interface bound to the serial driver is enough; its name goes into the message,
    // and a device with several such interfaces still gets one line.
    const auto held = std::find_if(
        device.Interfaces.begin(), device.Interfaces.end(), [](const TUsbInterface& interface) {
          return interface.Driver == QLatin1String(KernelFtdiSerialDriver);
        });
    if (held != device.Interfaces.end() && FirstTime(DeviceKey("serial-driver", device))) {
      lines.push_back(FormatMessage(MessageHeldBySerialDriver, Text(DeviceText(device)),
                                    Text(RulesFile()), Text(held->Name)));
    }
  }
  return lines;
}

std::vector<std::string> TDriverAdvice::CheckOpenFailures(
    const std::vector<TDeviceIdentity>& unopened) {
  std::vector<std::string> lines;
  if (unopened.empty()) {
    return lines;
  }
  const std::vector<TUsbDevice> devices = Sysfs.Devices();
  const QString installed = InstalledRulesFile();
  for (const TDeviceIdentity& listed : unopened) {
    // Two listed devices whose serials are not found share the same candidates; the key then keeps
    // each denied node to one line.
    for (const TUsbDevice* device : Candidates(devices, listed)) {
      if (Sysfs.NodeAccess(*device) == TNodeAccess::Denied &&
          FirstTime(DeviceKey("node", *device))) {
        lines.push_back(FormatMessage(
            installed.isEmpty() ? MessageNodeNotPermittedWithoutRules : MessageNodeNotPermitted,
            Text(DeviceText(*device)), Text(TUsbSysfs::SystemDeviceNode(*device)),
            Text(installed.isEmpty() ? RulesFile() : installed)));
      }
    }
  }
  return lines;
}

std::vector<std::string> TDriverAdvice::CheckSerialNodes(const std::vector<TUnopenedNode>& nodes) {
  std::vector<std::string> lines;
  for (const TUnopenedNode& unopened : nodes) {
    // No recorded error means there is nothing to explain about this node. Errors other than the
    // refusals and the busy cases below give no line either.
    const std::optional<int> error = KernelSerialOpenError(unopened.Node);
    if (!error) {
      continue;
    }
    const QString node = QString::fromStdString(unopened.Node);
    if (*error == EACCES || *error == EPERM) {
      if (FirstTime(QStringLiteral("serial-access/") + node)) {
        lines.push_back(FormatMessage(InstalledRulesFile().isEmpty()
                                          ? MessageSerialNodeNotPermittedWithoutRules
                                          : MessageSerialNodeNotPermitted,
                                      unopened.Node, unopened.SerialText));
      }
    } else if (*error == EBUSY || *error == EWOULDBLOCK) {
      if (FirstTime(QStringLiteral("serial-held/") + node)) {
        // Holders are looked up after the key has passed, so a node that stays busy is not
        // searched again on each scan.
        const std::string holders = DescribeHolders(ProcessesHoldingOrLocking(unopened.Node));
        lines.push_back(FormatMessage(MessageSerialNodeHeld, unopened.Node, unopened.SerialText,
                                      holders.empty() ? holders : ": " + holders));
      }
    }
  }
  return lines;
}

std::vector<std::string> TDriverAdvice::CheckUnservedFtdiBinding() {
  // Being bound to the serial driver is worth a line just when the FTDI library is loaded and the
  // kernel serial link is not available; with that link, such a device counts as served.
  if (!FtdiAvailable() || KernelSerialAvailable()) {
    return {};
  }
  return CheckFtdiBinding();
}

std::vector<std::string> TDriverAdvice::CheckUnservedDevices(
    const std::set<std::string>& listedSerials) {
  std::vector<std::string> lines;
  for (const TUsbDevice& device : Sysfs.Devices()) {
    // Skips devices that are not ours, show no interfaces yet, or were listed by the scan under
    // their serial text.
    if (!IsOurFtdiDevice(device) || device.Interfaces.empty() ||
        listedSerials.contains(Text(device.Serial))) {
      continue;
    }
    // One interface on the serial driver makes the whole device count as served, even if another
    // of its interfaces is unbound.
    const bool served = std::any_of(
        device.Interfaces.begin(), device.Interfaces.end(), [](const TUsbInterface& interface) {
          return interface.Driver == QLatin1String(KernelFtdiSerialDriver);
        });
    if (served) {
      continue;
    }
    // The first interface that is unbound or claimed through usbfs decides the finding. The break
    // lies outside the FirstTime test, so a finding already told does not let a later interface
    // report a second one. Interfaces on other drivers are passed over.
    for (const TUsbInterface& interface : device.Interfaces) {
      if (interface.Driver.isEmpty()) {
        if (FirstTime(DeviceKey("unbound", device))) {
          lines.push_back(FormatMessage(DeviceUnboundMessage, Text(DeviceText(device)),
                                        Text(interface.Name), Text(interface.Name)));
        }
        break;
      }
      if (interface.Driver == QLatin1String("usbfs")) {
        if (FirstTime(DeviceKey("claimed", device))) {
          const std::string holders =
              DescribeHolders(ProcessesHolding(Text(TUsbSysfs::SystemDeviceNode(device))));
          lines.push_back(FormatMessage(DeviceClaimedMessage, Text(DeviceText(device)),
                                        Text(interface.Name),
                                        holders.empty() ? holders : ": " + holders));
        }
        break;
      }
    }
  }
  return lines;
}

std::vector<std::string> TDriverAdvice::CheckLowLatency() {
  // What the timer read back says, when it could be read: still above 1 ms
  // costs time and is said with the fix; 1 ms (a udev rule set it) costs
  // nothing, whether or not the request itself was refused.
  if (const auto slow = KernelSerialSlowLatencyTimer()) {
    // Returns even when already told, so a known slow timer never falls through to the vaguer
    // message below.
    if (!FirstTime(QStringLiteral("latency-timer"))) {
      return {};
    }
    const int ms = static_cast<int>(slow->Ms);
    return {FormatMessage(MessageSlowLatencyTimer, slow->Node, slow->Serial, ms, ms,
                          LatencyTimerPath(slow->Node))};
  }
  // A refused request matters here just when the timer's value is unknown as well; the key is
  // asked last so that it is not used up before both hold.
  if (!KernelSerialLowLatencyRefused() || !KernelSerialLatencyUnknown() ||
      !FirstTime(QStringLiteral("low-latency"))) {
    return {};
  }
  return {FormatMessage(MessageLowLatencyRefused)};
}

std::vector<std::string> TDriverAdvice::AfterScan(
    const std::vector<TDeviceIdentity>& unopened, const std::vector<TUnopenedNode>& unopenedNodes,
    const std::optional<std::set<std::string>>& listedSerials) {
  std::vector<std::string> lines = CheckOpenFailures(unopened);
  const auto append = [&lines](std::vector<std::string> more) {
    for (std::string& line : more) {
      lines.push_back(std::move(line));
    }
  };
  append(CheckSerialNodes(unopenedNodes));
  append(CheckLowLatency());
  append(CheckUnservedFtdiBinding());
  // No value skips this check, whereas an empty set runs it with every one of our devices taken as
  // unlisted.
  if (listedSerials) {
    append(CheckUnservedDevices(*listedSerials));
  }
  return lines;
}

// SPDX-License-Identifier: Apache-2.0
#include "link/UsbSysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One attribute file's text without its line end; empty when it is missing.
QString Attribute(const QDir& folder, const char* name) {
  // A missing file and an empty one look alike to the callers.
  QFile file(folder.filePath(QLatin1String(name)));
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromUtf8(file.read(4096)).trimmed();
}

std::uint16_t HexAttribute(const QDir& folder, const char* name, bool* ok) {
  // The ids are bare hexadecimal digits. Empty text clears ok, and so does a value above 0xFFFF,
  // which the cast would otherwise cut without a sign: 12345 would become 2345.
  const uint value = Attribute(folder, name).toUInt(ok, 16);
  *ok = *ok && value <= 0xFFFF;
  return static_cast<std::uint16_t>(value);
}

// The last part of where the "driver" link points: the driver's name.
QString BoundDriver(const QDir& interfaceFolder) {
  // An interface without a driver has no such link, so its driver name stays empty.
  const QString target = QFile::symLinkTarget(interfaceFolder.filePath(QStringLiteral("driver")));
  return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

// Interfaces are the device folder's subfolders named "<device>:<config>.<n>".
std::vector<TUsbInterface> Interfaces(const QDir& deviceFolder, const QString& deviceName) {
  std::vector<TUsbInterface> interfaces;
  // For the device 1-1.4 the pattern is "1-1.4:*": it matches the interface 1-1.4:1.0, but not
  // 1-1.4.2, a device plugged in behind it.
  const QStringList names =
      deviceFolder.entryList({deviceName + QLatin1Char(':') + QLatin1Char('*')},
                             QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names) {
    interfaces.push_back({name, BoundDriver(QDir(deviceFolder.filePath(name)))});
  }
  return interfaces;
}

}  // namespace

// Root goes in front of both the sysfs folder and the device nodes, so another folder tree can
// take the place of the system's.
TUsbSysfs::TUsbSysfs(QString root) : Root(std::move(root)) {}

// Reads the folders anew on each call and keeps nothing, so a device's bus and device numbers are
// those of that moment and may be outdated after it is plugged in again.
std::vector<TUsbDevice> TUsbSysfs::Devices() const {
  const QDir devices(QDir(Root).filePath(QStringLiteral("sys/bus/usb/devices")));
  std::vector<TUsbDevice> found;
  const QStringList names =
      devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  for (const QString& name : names) {
    if (name.contains(QLatin1Char(':'))) {
      continue;  // an interface, listed beside the devices
    }
    const QDir folder(devices.filePath(name));
    TUsbDevice device;
    device.Name = name;
    bool vendorOk = false;
    bool productOk = false;
    device.VendorId = HexAttribute(folder, "idVendor", &vendorOk);
    device.ProductId = HexAttribute(folder, "idProduct", &productOk);
    // Both ids are required, which also drops a device that vanishes before they are read. The
    // attributes below may be missing: texts then stay empty and numbers become 0.
    if (!vendorOk || !productOk) {
      continue;
    }
    device.Product = Attribute(folder, "product");
    device.Serial = Attribute(folder, "serial");
    device.BusNumber = Attribute(folder, "busnum").toInt();
    device.DeviceNumber = Attribute(folder, "devnum").toInt();
    device.Interfaces = Interfaces(folder, name);
    found.push_back(std::move(device));
  }
  return found;
}

// Pads both numbers to three digits, as the node names have them: bus 1 and device 12 give
// "/dev/bus/usb/001/012". Root is left out here; DeviceNode puts it in front.
QString TUsbSysfs::SystemDeviceNode(const TUsbDevice& device) {
  return QStringLiteral("/dev/bus/usb/%1/%2")
      .arg(device.BusNumber, 3, 10, QLatin1Char('0'))
      .arg(device.DeviceNumber, 3, 10, QLatin1Char('0'));
}

QString TUsbSysfs::DeviceNode(const TUsbDevice& device) const {
  // Cleaning the path folds the double slash that a root of "/" would leave at its start.
  return QDir::cleanPath(Root + SystemDeviceNode(device));
}

TNodeAccess TUsbSysfs::NodeAccess(const TUsbDevice& device) const {
  // Bus and device numbers start at 1; a 0 here comes from an attribute that was missing or no
  // number.
  if (device.BusNumber <= 0 || device.DeviceNumber <= 0) {
    return TNodeAccess::Missing;
  }
  const QByteArray node = QFile::encodeName(DeviceNode(device));
  // Asking for existence first keeps Missing apart from Denied. A node that can be read but not
  // written counts as Denied, since the second question asks for both rights at once.
  if (::faccessat(AT_FDCWD, node.constData(), F_OK, AT_EACCESS) != 0) {
    return TNodeAccess::Missing;
  }
  // The effective ids decide what open() may do; access() would ask about
  // the real ones.
  return ::faccessat(AT_FDCWD, node.constData(), R_OK | W_OK, AT_EACCESS) == 0
             ? TNodeAccess::Granted
             : TNodeAccess::Denied;
}

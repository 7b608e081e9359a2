// SPDX-License-Identifier: Apache-2.0
#include "link/LinkStartup.h"

#include <charconv>

#include "core/IniFile.h"
#include "link/DriverApi.h"
#include "link/KernelSerialList.h"
#include "link/KernelSerialPort.h"

namespace {

// Turns the settings file's link section into a settings object, then applies it, loads the driver
// libraries and gathers the lines to log. ReadLinkSettings changes nothing outside its result: it
// keeps a refused baud rate as text, and StartDeviceLinks reports it later. StartDeviceLinks hands
// on the settings first, then loads the libraries, and only then asks which links are available,
// as its lines depend on the answers.
constexpr int MessageFtdiMissing = 0;
constexpr int MessageNxUsbMissing = 1;
constexpr int MessageFtdiBySerialLink = 90;
constexpr int MessageFtdiBySerialLinkAndLibrary = 91;
constexpr int MessageBaudRateRefused = 92;

const QString LinkSection = QStringLiteral("LINK");

}  // namespace

TLinkSettings ReadLinkSettings(const QString& settingsFile) {
  const TIniFile ini(settingsFile);
  TLinkSettings settings;
  const QString baud = ini.ReadString(LinkSection, QStringLiteral("BaudRate"), QString()).trimmed();
  if (!baud.isEmpty()) {
    const std::string text = baud.toStdString();
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "9600x" stops at the x and is refused, and so is a
    // value too large for 32 bits. BaudRate then keeps its default.
    if (error == std::errc() && end == text.data() + text.size() && IsSupportedBaudRate(value)) {
      settings.BaudRate = value;
    } else {
      settings.RefusedBaudRate = text;
    }
  }
  const QString kernel =
      ini.ReadString(LinkSection, QStringLiteral("KernelSerial"), QString()).trimmed().toLower();
  // Only these four words turn the link off. A missing key reads as empty text and, like any other
  // word, leaves it on.
  settings.KernelSerial = !(kernel == QLatin1String("0") || kernel == QLatin1String("off") ||
                            kernel == QLatin1String("false") || kernel == QLatin1String("no"));
  settings.PortNames = TPortNames::FromSettings(ini);
  return settings;
}

TLinkStartup StartDeviceLinks(const TLinkSettings& settings) {
  TLinkStartup startup;
  SetKernelSerialBaudRate(settings.BaudRate);
  SetKernelSerialEnabled(settings.KernelSerial);
  UseStationPortNames(settings.PortNames);
  if (!settings.RefusedBaudRate.empty()) {
    startup.Lines.emplace_back(ltError,
                               FormatMessage(MessageBaudRateRefused, settings.RefusedBaudRate));
  }
  if (!FtdiAvailable()) {
    LoadFtdiApi();
  }
  if (!NxUsbAvailable()) {
    LoadNxUsbApi();
  }
  // Asked again after the loading, since a load may have failed.
  const bool ftdi = FtdiAvailable();
  const bool nxusb = NxUsbAvailable();
  const bool kernel = KernelSerialAvailable();
  startup.AnyLink = ftdi || nxusb || kernel;
  // Without any link the lines hold at most the refused baud rate; the missing libraries are told
  // by AnyLink alone.
  if (!startup.AnyLink) {
    return startup;
  }
  // The kernel's serial link can serve FTDI devices too, so the missing library is an error only
  // when both are absent.
  if (!ftdi && !kernel) {
    startup.Lines.emplace_back(ltError, FormatMessage(MessageFtdiMissing));
  }
  if (!nxusb) {
    startup.Lines.emplace_back(ltError, FormatMessage(MessageNxUsbMissing));
  }
  if (kernel) {
    startup.Lines.emplace_back(ltNormal, FormatMessage(ftdi ? MessageFtdiBySerialLinkAndLibrary
                                                            : MessageFtdiBySerialLink));
  }
  return startup;
}

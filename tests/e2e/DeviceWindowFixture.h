// SPDX-License-Identifier: Apache-2.0
// Whole-program tests of the device work: the real window (offscreen) with
// its registry, the real driver-library loading, and the device emulator
// announcing its plug-ins to a real session socket, as the system would.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/SessionServer.h"
#include "devices/DevicePanel.h"
#include "registry/DeviceRegistry.h"
#include "tests/app/AppTestSupport.h"
#include "tests/sim/SimBus.h"

class TDeviceWindowTest : public ::testing::Test {
 protected:
  // kernelDevices: the emulator also presents FTDI devices plugged with
  // "--driver kernel" as kernel serial devices, and this process (which then
  // runs under umockdev's preload) sees them once the bus is up.
  explicit TDeviceWindowTest(bool kernelDevices = false)
      : Bus([this, kernelDevices] {
          nxfw::testkit::SimBus::Options options;
          options.sessionSocket = SessionSocketPath().toStdString();
          options.kernelDevices = kernelDevices;
          return options;
        }()) {}

  void SetUp() override;
  void TearDown() override;

  // Shows the window with the texts of `language` (the settings' name of it)
  // and `settings` lines added to the COMMON section (for example
  // "MainForm=0,0,900,600,1,165,0,0").
  void StartWindow(const QStringList& settings = {}, const QStringList& arguments = {},
                   const QString& language = QStringLiteral("english"));

  // Waits until `count` more scans (or updates) have been taken over by
  // the window since the last wait; false when they do not come in time.
  bool WaitForScans(int count = 1, int timeoutMs = 30000);
  // Lets the window work until `condition` holds; false when it does not
  // within the bound. A scan under way when a device changes may end without
  // seeing the change, so tests wait for what the window shows, not for a
  // number of scans.
  static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);
  bool WaitForUpdates(int count = 1, int timeoutMs = 60000);

  bool Plug(std::vector<std::string> options) { return Bus.plug(options); }

  TDeviceRegistry& Registry() { return (*Window)->Registry(); }
  // The registered entry with this number, or null.
  TDevEntry* Entry(std::int32_t serialNumber);
  // The registered entry of the device listed by `serialText`, or null.
  TDevEntry* Entry(const std::string& serialText, DriverKind kind = dkFtdi);
  TFWLoaderDevGroup* Panel(std::int32_t serialNumber);
  // The log view's lines, in order.
  QStringList Log() const { return LogLines(*Window->Window); }
  // The log line that is the device column of `device` followed by `text`;
  // -1 when there is none.
  int LogIndex(std::int32_t device, const std::string& text) const;

  static std::string Message(int index) { return MessageText(LanguageEnglish, index); }

  TTestFolder Folder;
  nxfw::testkit::SimBus Bus;
  std::unique_ptr<TSessionServer> Session;
  std::unique_ptr<TTestWindow> Window;

 private:
  QString SessionSocketPath() const { return Folder.File(QStringLiteral("session.sock")); }

  std::unique_ptr<QSignalSpy> Scans;
  std::unique_ptr<QSignalSpy> Updates;
  int ScansSeen = 0;
  int UpdatesSeen = 0;
};

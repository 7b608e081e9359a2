// SPDX-License-Identifier: Apache-2.0
#pragma once
// A private emulator bus with both stand-in drivers loaded, for tests that
// talk to emulated devices as an application does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/sim/DeviceLink.h"
#include "tests/sim/LoaderBytes.h"
#include "tests/sim/SimBus.h"

namespace nxfw::testkit {

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ftdi.load()) << ::dlerror();
    ASSERT_TRUE(nxusb.load()) << ::dlerror();
    ASSERT_TRUE(bus.start()) << bus.serverLog();
  }

  // Plugs a device of the driver's kind; more are further plug options.
  bool plug(Driver driver, const std::string& serial, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--kind", driverName(driver), "--serial", serial};
    args.insert(args.end(), more.begin(), more.end());
    return bus.plug(args);
  }

  // Opens the device and sets the time-outs the application uses; null on
  // failure, with the driver's status in *status.
  std::unique_ptr<DeviceLink> open(Driver driver, const std::string& serial, uint16_t code = 1,
                                   uint32_t* status = nullptr) {
    void* h = nullptr;
    uint32_t rc;
    std::unique_ptr<DeviceLink> link;
    if (driver == Driver::Ftdi) {
      rc = ftdi.FT_OpenEx(const_cast<char*>(serial.c_str()), 1, &h);
      if (rc == 0 && h != nullptr) {
        ftdi.FT_SetTimeouts(h, 1000, 200);
        link = std::make_unique<FtdiLink>(ftdi, h);
      }
    } else {
      rc = nxusb.SV_OpenDevice(code, serial.c_str(), &h);
      if (rc == 0 && h != nullptr) {
        nxusb.SV_SetTimeouts(h, 500, 200);
        link = std::make_unique<NxUsbLink>(nxusb, h);
      }
    }
    if (status != nullptr) {
      *status = rc;
    }
    return link;
  }

  SimBus bus;
  FtdiDriver ftdi;
  NxUsbDriver nxusb;
};

class EachDriverTest : public EmulatorTest, public ::testing::WithParamInterface<Driver> {};

inline std::string driverParamName(const ::testing::TestParamInfo<Driver>& info) {
  return driverName(info.param);
}

}  // namespace nxfw::testkit

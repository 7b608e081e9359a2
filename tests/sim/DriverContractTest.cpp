// SPDX-License-Identifier: Apache-2.0
// The stand-in driver libraries as an application sees them: entry points,
// records, handles and status values.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/sim/EmulatorFixture.h"

namespace {

using namespace nxfw::testkit;

constexpr uint32_t kOk = 0;
// Expected from both libraries for a handle that was never issued or has already been closed.
constexpr uint32_t kInvalidHandle = 1;
constexpr uint32_t kNotFound = 2;
// The status of a second open while the first handle is still open.
constexpr uint32_t kNotOpened = 3;

using DriverContract = EmulatorTest;

struct NxUsbRecord {
  uint16_t vendor;
  uint16_t code;
  std::string serial;
};

// Decodes the packed byte array that SV_GetListDevices fills. The caller must make sure raw holds
// at least count * 25 bytes, as nothing is checked here.
std::vector<NxUsbRecord> records(const std::vector<uint8_t>& raw, uint32_t count) {
  std::vector<NxUsbRecord> out;
  for (uint32_t i = 0; i < count; ++i) {
    // A record is 25 bytes with no padding: 2 for vendor, 2 for code and 21 for the serial text.
    // Record 1 therefore starts at byte 25.
    const uint8_t* r = raw.data() + i * 25;
    // Both numbers are little-endian, so code bytes 0x34 0x12 become 0x1234. strnlen stops at 21,
    // so a serial without a terminator can't run into the next record.
    out.push_back({static_cast<uint16_t>(r[0] | (r[1] << 8)),
                   static_cast<uint16_t>(r[2] | (r[3] << 8)),
                   std::string(reinterpret_cast<const char*>(r + 4),
                               strnlen(reinterpret_cast<const char*>(r + 4), 21))});
  }
  return out;
}

TEST_F(DriverContract, FtdiListsEveryPluggedDeviceWithItsTexts) {
  // Starts away from zero, so the check below proves that the call wrote the count.
  uint32_t n = 99;
  ASSERT_EQ(ftdi.FT_CreateDeviceInfoList(&n), kOk);
  EXPECT_EQ(n, 0u);

  ASSERT_TRUE(plug(Driver::Ftdi, "1001"));
  // 15 characters plus the terminator exactly fill the 16-byte SerialNumber field.
  ASSERT_TRUE(plug(Driver::Ftdi, "123456789012345", {"--description", "navrix"}));
  ASSERT_TRUE(plug(Driver::NxUsb, "2002"));  // the other driver's device
  ASSERT_EQ(ftdi.FT_CreateDeviceInfoList(&n), kOk);
  ASSERT_EQ(n, 2u);
  std::vector<FtDeviceListInfoNode> nodes(3);
  std::memset(nodes.data(), 0xAB, sizeof(FtDeviceListInfoNode) * nodes.size());
  // n is read as the room in nodes and written as the number filled. It is still 2 here, although
  // the array has three nodes.
  ASSERT_EQ(ftdi.FT_GetDeviceInfoList(nodes.data(), &n), kOk);
  ASSERT_EQ(n, 2u);
  EXPECT_STREQ(nodes[0].SerialNumber, "1001");
  EXPECT_STREQ(nodes[0].Description, "Navrix");
  EXPECT_STREQ(nodes[1].SerialNumber, "123456789012345");
  EXPECT_STREQ(nodes[1].Description, "navrix");
  EXPECT_NE(nodes[0].LocId, nodes[1].LocId);
  // A listed device that nobody has opened carries a null handle.
  EXPECT_EQ(nodes[0].ftHandle, nullptr);
  // The third node was not the library's to write.
  EXPECT_EQ(static_cast<uint8_t>(nodes[2].SerialNumber[0]), 0xAB);
}

TEST_F(DriverContract, FtdiListCopiesNoMoreNodesThanTheCallerHasRoomFor) {
  ASSERT_TRUE(plug(Driver::Ftdi, "1"));
  ASSERT_TRUE(plug(Driver::Ftdi, "2"));
  uint32_t n = 0;
  ASSERT_EQ(ftdi.FT_CreateDeviceInfoList(&n), kOk);
  ASSERT_EQ(n, 2u);
  std::vector<FtDeviceListInfoNode> nodes(2);
  std::memset(nodes.data(), 0xAB, sizeof(FtDeviceListInfoNode) * nodes.size());
  // Claims room for one node although two devices are listed and the array could take both. The
  // second node must keep its 0xAB filling.
  n = 1;
  ASSERT_EQ(ftdi.FT_GetDeviceInfoList(nodes.data(), &n), kOk);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(static_cast<uint8_t>(nodes[1].SerialNumber[0]), 0xAB);
}

TEST_F(DriverContract, NxUsbSizesThenFillsRecordsWithinTheRoomGiven) {
  ASSERT_TRUE(plug(Driver::NxUsb, "2002", {"--code", "0x1234"}));
  ASSERT_TRUE(plug(Driver::NxUsb, "12345678901234567890", {"--code", "7"}));
  ASSERT_TRUE(plug(Driver::Ftdi, "1001"));
  // With a null buffer this value is not taken as room; the call replaces 5 with the number of
  // devices, 2.
  uint32_t count = 5;
  ASSERT_EQ(nxusb.SV_GetListDevices(0xFFFF, nullptr, &count), kOk);
  ASSERT_EQ(count, 2u);

  // One record more than needed. The count from the sizing call is passed on as the room for the
  // filling call.
  std::vector<uint8_t> raw(3 * 25, 0xAB);
  ASSERT_EQ(nxusb.SV_GetListDevices(0xFFFF, raw.data(), &count), kOk);
  ASSERT_EQ(count, 2u);
  auto listed = records(raw, count);
  EXPECT_EQ(listed[0].code, 0x1234);
  EXPECT_EQ(listed[0].serial, "2002");
  EXPECT_EQ(listed[1].code, 7);
  EXPECT_EQ(listed[1].serial, "12345678901234567890");
  // Byte 50 is the first one after two records of 25 bytes.
  EXPECT_EQ(raw[2 * 25], 0xAB);

  std::fill(raw.begin(), raw.end(), 0xAB);
  // Room for one record only: bytes 0 to 24 may be written, and byte 25, where the second record
  // would start, must stay as it was.
  count = 1;
  ASSERT_EQ(nxusb.SV_GetListDevices(0xFFFF, raw.data(), &count), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(raw[25], 0xAB);
}

TEST_F(DriverContract, OpensBySerialTextOnlyAndOnlyOnce) {
  ASSERT_TRUE(plug(Driver::Ftdi, "0042"));
  ASSERT_TRUE(plug(Driver::NxUsb, "77", {"--code", "5"}));
  uint32_t status = 0;
  // The code argument 0 plays no part for FTDI, as open() passes a code only to the NXUSB driver.
  EXPECT_FALSE(open(Driver::Ftdi, "42", 0, &status));  // the text, not the number
  EXPECT_EQ(status, kNotFound);
  EXPECT_FALSE(open(Driver::Ftdi, "77", 0, &status));  // another driver's device
  EXPECT_EQ(status, kNotFound);
  // The serial matches but the device was plugged with code 5, so for this driver both must agree.
  EXPECT_FALSE(open(Driver::NxUsb, "77", 6, &status));  // wrong device code
  EXPECT_EQ(status, kNotFound);

  auto a = open(Driver::Ftdi, "0042", 0, &status);
  ASSERT_TRUE(a);
  EXPECT_FALSE(open(Driver::Ftdi, "0042", 0, &status));
  EXPECT_EQ(status, kNotOpened);
  auto b = open(Driver::NxUsb, "77", 5, &status);
  ASSERT_TRUE(b);
  // The bus must agree with the driver that the device is held.
  EXPECT_EQ(bus.deviceInfo("0042")["open"], "yes");

  EXPECT_EQ(a->close(), kOk);
  EXPECT_TRUE(open(Driver::Ftdi, "0042", 0, &status)) << "closing frees the device";
}

TEST_F(DriverContract, UnknownAndClosedHandlesAreRefusedWithoutHarm) {
  ASSERT_TRUE(plug(Driver::Ftdi, "5"));
  void* h = nullptr;
  ASSERT_EQ(ftdi.FT_OpenEx(const_cast<char*>("5"), 1, &h), kOk);
  // FT_Close takes the handle by value, so h keeps its old value and serves as a stale handle in
  // the calls below.
  ASSERT_EQ(ftdi.FT_Close(h), kOk);
  uint8_t buf[8] = {};
  uint32_t n = 0, rx = 0, tx = 0, ev = 0;
  EXPECT_EQ(ftdi.FT_Write(h, buf, 1, &n), kInvalidHandle);
  EXPECT_EQ(ftdi.FT_Read(h, buf, 1, &n), kInvalidHandle);
  EXPECT_EQ(ftdi.FT_GetStatus(h, &rx, &tx, &ev), kInvalidHandle);
  EXPECT_EQ(ftdi.FT_Close(h), kInvalidHandle);
  EXPECT_EQ(ftdi.FT_Close(reinterpret_cast<void*>(0x1234)), kInvalidHandle);

  void* none = reinterpret_cast<void*>(0x77);
  // SV_CloseDevice takes the address of the handle and sets it to null even when it refuses the
  // handle.
  EXPECT_EQ(nxusb.SV_CloseDevice(&none), kInvalidHandle);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(nxusb.SV_Write(reinterpret_cast<void*>(0x77), buf, 1, &n), kInvalidHandle);
  // A refused read must still reset the count, or a caller that looks only at n would take 5 stale
  // bytes as data.
  n = 5;
  nxusb.SV_ReadNotTimeOut(reinterpret_cast<void*>(0x77), buf, 8, &n);
  EXPECT_EQ(n, 0u);
}

TEST_F(DriverContract, OpenFailsCleanlyWithoutAServer) {
  ASSERT_TRUE(bus.stop());
  uint32_t n = 7;
  // With the server stopped, listing is not an error: both drivers report success and zero
  // devices. Only opening fails.
  EXPECT_EQ(ftdi.FT_CreateDeviceInfoList(&n), kOk);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(nxusb.SV_GetListDevices(0xFFFF, nullptr, &n), kOk);
  EXPECT_EQ(n, 0u);
  // Starts non-null to prove that a failed open clears the caller's handle.
  void* h = reinterpret_cast<void*>(1);
  EXPECT_NE(ftdi.FT_OpenEx(const_cast<char*>("1"), 1, &h), kOk);
  EXPECT_EQ(h, nullptr);
}

TEST_F(DriverContract, AWriteTakesAtMostOneUsbPacket) {
  ASSERT_TRUE(plug(Driver::Ftdi, "9"));
  auto link = open(Driver::Ftdi, "9");
  ASSERT_TRUE(link);
  std::vector<uint8_t> big(100, 'x');
  uint32_t written = 0;
  // A short write is still a success: 64 of the 100 bytes are taken, so a caller must check the
  // written count and send the remaining 36 itself.
  EXPECT_EQ(ftdi.FT_Write(link->handle(), big.data(), 100, &written), kOk);
  EXPECT_EQ(written, 64u);
  EXPECT_EQ(ftdi.FT_Write(link->handle(), big.data(), 64, &written), kOk);
  EXPECT_EQ(written, 64u);
}

TEST_F(DriverContract, FtdiReadTakesNoMoreThanAskedAndLeavesTheRestQueued) {
  ASSERT_TRUE(plug(Driver::Ftdi, "10", {"--mode", "bootloader"}));
  auto link = open(Driver::Ftdi, "10");
  ASSERT_TRUE(link);
  void* h = link->handle();
  ASSERT_EQ(link->write(kReadProcessorIdBytes), kOk);
  ASSERT_EQ(link->write(kReadProcessorIdBytes), kOk);
  uint32_t rx = 0, tx = 0, ev = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until both replies are queued. One is 18 bytes, a 14-byte frame plus 4 bytes of data, so
  // two make 36. FT_GetStatus only counts bytes and removes none.
  while (rx < 36 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(ftdi.FT_GetStatus(h, &rx, &tx, &ev), kOk);
  }
  ASSERT_EQ(rx, 36u);
  std::vector<uint8_t> buf(64, 0);
  uint32_t n = 0;
  // Takes 14 of the 36 bytes, which ends inside the first reply and must leave 22 queued.
  ASSERT_EQ(ftdi.FT_Read(h, buf.data(), 14, &n), kOk);
  EXPECT_EQ(n, 14u);
  ASSERT_EQ(ftdi.FT_GetStatus(h, &rx, &tx, &ev), kOk);
  EXPECT_EQ(rx, 22u);
  // Asks for more than is queued and gets just the 22 bytes left. They go right behind the first
  // 14, so buf holds both replies in one piece.
  ASSERT_EQ(ftdi.FT_Read(h, buf.data() + 14, 64, &n), kOk);
  EXPECT_EQ(n, 22u);
  auto one = loaderRequest(kDone, 10, 0, std::vector<uint8_t>{0x37, 0x3F, 0x01, 0x26});
  EXPECT_TRUE(std::equal(one.begin(), one.end(), buf.begin()));
  // The second reply starts at byte 18, directly after the first.
  EXPECT_TRUE(std::equal(one.begin(), one.end(), buf.begin() + 18));
  // A reset drops whatever is still queued.
  ASSERT_EQ(link->write(kReadProcessorIdBytes), kOk);
  while (rx == 0 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(ftdi.FT_GetStatus(h, &rx, &tx, &ev), kOk);
  }
  ASSERT_EQ(ftdi.FT_ResetDevice(h), kOk);
  ASSERT_EQ(ftdi.FT_GetStatus(h, &rx, &tx, &ev), kOk);
  EXPECT_EQ(rx, 0u);
}

class UnpluggedHandles : public EachDriverTest {};

TEST_P(UnpluggedHandles, FailEveryCallAndAreStillReleasedByClose) {
  const Driver d = GetParam();
  ASSERT_TRUE(plug(d, "314", {"--mode", "bootloader"}));
  auto link = open(d, "314");
  ASSERT_TRUE(link);
  // A reply is waiting when the device goes.
  ASSERT_EQ(link->write(kReadLoaderVersionBytes), kOk);
  ASSERT_TRUE(bus.unplug("314"));

  uint8_t buf[64] = {};
  uint32_t n = 0;
  void* h = link->handle();
  if (d == Driver::Ftdi) {
    uint32_t rx = 0, tx = 0, ev = 0;
    // The call fails and reports nothing waiting, even though a reply was requested before the
    // unplug.
    EXPECT_NE(ftdi.FT_GetStatus(h, &rx, &tx, &ev), kOk);
    EXPECT_EQ(rx, 0u);
    EXPECT_NE(ftdi.FT_Read(h, buf, sizeof(buf), &n), kOk);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(ftdi.FT_Write(h, buf, 14, &n), kOk);
    EXPECT_NE(ftdi.FT_SetTimeouts(h, 1000, 200), kOk);
    EXPECT_NE(ftdi.FT_ResetDevice(h), kOk);
    // Close reports the lost device but still gives up the handle, so a caller must not retry it.
    // The next call shows this by getting kInvalidHandle.
    EXPECT_NE(ftdi.FT_Close(h), kOk);
    EXPECT_EQ(ftdi.FT_Close(h), kInvalidHandle) << "the first close released it";
  } else {
    n = 9;
    EXPECT_NE(nxusb.SV_ReadNotTimeOut(h, buf, sizeof(buf), &n), kOk);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(nxusb.SV_Write(h, buf, 14, &n), kOk);
    EXPECT_NE(nxusb.SV_SetTimeouts(h, 500, 200), kOk);
    EXPECT_NE(nxusb.SV_Purge(h, 3), kOk);
    // Closing nulls the variable it is given, so a copy is passed and h keeps the value needed for
    // the second close.
    void* copy = h;
    EXPECT_NE(nxusb.SV_CloseDevice(&copy), kOk);
    EXPECT_EQ(copy, nullptr);
    copy = h;
    EXPECT_EQ(nxusb.SV_CloseDevice(&copy), kInvalidHandle);
  }
  uint32_t status = 0;
  // An unplugged device counts as not found, not as already open.
  EXPECT_FALSE(open(d, "314", 1, &status));
  EXPECT_EQ(status, kNotFound);
  // Replugged, it is a new device to open.
  ASSERT_TRUE(bus.replug("314"));
  // The old handle is dead for good; the device is reached again only through a new open.
  auto again = open(d, "314");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->exchange(kReadLoaderVersionBytes, 24).size(), 24u);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, UnpluggedHandles,
                         ::testing::Values(Driver::Ftdi, Driver::NxUsb), driverParamName);

TEST_F(DriverContract, NonNumericSerialIsListedAsItIs) {
  ASSERT_TRUE(plug(Driver::Ftdi, "AB-12"));
  uint32_t n = 0;
  ASSERT_EQ(ftdi.FT_CreateDeviceInfoList(&n), kOk);
  std::vector<FtDeviceListInfoNode> nodes(n);
  ASSERT_EQ(ftdi.FT_GetDeviceInfoList(nodes.data(), &n), kOk);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(nodes[0].SerialNumber, "AB-12");
  uint32_t status = 0;
  // The serial is compared as text, so a number derived from it does not open the device.
  EXPECT_FALSE(open(Driver::Ftdi, "-1", 0, &status));  // what a host makes of such a text
  EXPECT_EQ(status, kNotFound);
  EXPECT_TRUE(open(Driver::Ftdi, "AB-12"));
}

TEST_F(DriverContract, NxUsbReadWaitsNoLongerThanItsTimeoutAndLeavesTheRestOfTheBuffer) {
  ASSERT_TRUE(plug(Driver::NxUsb, "66", {"--mode", "bootloader"}));
  auto link = open(Driver::NxUsb, "66");
  ASSERT_TRUE(link);
  void* h = link->handle();
  // Replaces the 500 ms read time-out that open() had set, so the empty read below ends soon.
  ASSERT_EQ(nxusb.SV_SetTimeouts(h, 20, 200), kOk);
  std::vector<uint8_t> buf(64, 0xEE);
  uint32_t n = 7;
  // Running out of time is not an error: the status is kOk, and only n being 0 says that nothing
  // came.
  EXPECT_EQ(nxusb.SV_ReadNotTimeOut(h, buf.data(), 64, &n), kOk);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], 0xEE);

  ASSERT_EQ(nxusb.SV_SetTimeouts(h, 5000, 200), kOk);
  ASSERT_EQ(link->write(kReadProcessorIdBytes), kOk);
  // Returns with the 18-byte reply although 64 bytes were asked for; byte 18 and on must keep the
  // 0xEE filling.
  ASSERT_EQ(nxusb.SV_ReadNotTimeOut(h, buf.data(), 64, &n), kOk);
  ASSERT_EQ(n, 18u);
  EXPECT_EQ(replyHeader(buf).code, kDone);
  EXPECT_EQ(buf[18], 0xEE);
}

}  // namespace

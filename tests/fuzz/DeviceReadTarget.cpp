// SPDX-License-Identifier: Apache-2.0
// The channel's reads and writes against a driver whose counts the input
// chooses, right or wrong: the bytes its status says are waiting, the bytes
// its read says it gave (beyond what was asked for, or what it copied), the
// bytes its write says it took, and failing statuses. The input:
//   u8 setup: bit 0 the maker's library (else FTDI's), bit 1 a write first;
//   u16 bytes asked for (% 2048), u16 time-out in ms (% 64);
//   for the write: u16 length (% 300), then per driver call u8 status (0xF0
//     and above: that failure) and u16 count reported;
//   then per driver call of the read: u8 status as above and u32 count
//     reported, and for a read the bytes it copies (u16 length, the bytes).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "link/DeviceChannel.h"
#include "link/TickCount.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/link/ScriptedDevice.h"

namespace {

constexpr std::uint8_t Guard = 0xA5;
constexpr std::size_t GuardBytes = 64;

DriverStatus Status(TFuzzInput& input) {
  const std::uint8_t status = input.U8();
  return status >= 0xF0 ? status : StatusOk;
}

class TFuzzDriver : public IDeviceScript {
 public:
  explicit TFuzzDriver(TFuzzInput& input) : Input(input) {}

  bool Open() override { return true; }
  DriverStatus Write(std::span<const std::uint8_t> bytes, std::uint32_t& written) override {
    FUZZ_CHECK(bytes.size() <= 64);  // the channel's chunks
    const DriverStatus status = Status(Input);
    written = Input.U16();
    Accepted = Accepted && status == StatusOk && written == bytes.size();
    return status;
  }
  DriverStatus Waiting(std::uint32_t& bytes) override {
    const DriverStatus status = Status(Input);
    bytes = Input.U32();
    return status;
  }
  DriverStatus Read(std::span<std::uint8_t> room, std::uint32_t& read) override {
    const DriverStatus status = Status(Input);
    read = Input.U32();
    const auto copied = Input.Take(std::min<std::size_t>(Input.U16(), room.size()));
    std::copy(copied.begin(), copied.end(), room.begin());
    ++Reads;
    return status;
  }

  bool Accepted = true;  // every chunk so far taken whole
  int Reads = 0;

 private:
  TFuzzInput& Input;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetInstantPausesForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const std::uint8_t setup = input.U8();
  const std::uint32_t asked = input.U16() % 2048;
  const std::uint32_t timeoutMs = input.U16() % 64;
  TFuzzDriver driver(input);
  TScriptedDeviceTables tables(driver);
  TDevEntry entry(ScriptedDeviceSerial, 7, (setup & 1) ? dkNxUsb : dkFtdi);
  FUZZ_CHECK(DeviceOpen(entry));
  if (setup & 2) {
    std::vector<std::uint8_t> bytes(input.U16() % 300, 0x5A);
    const bool written = DeviceWrite(entry, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // True exactly when every chunk was taken whole.
    FUZZ_CHECK(written == driver.Accepted);
  }
  std::vector<std::uint8_t> buffer(asked + GuardBytes, Guard);
  const std::int32_t read = DeviceRead(entry, buffer.data(), asked, timeoutMs);
  // Never more than asked for, whatever the driver says, and nothing past it.
  FUZZ_CHECK(read >= 0 && static_cast<std::uint32_t>(read) <= asked);
  FUZZ_CHECK(
      std::all_of(buffer.begin() + asked, buffer.end(), [](std::uint8_t b) { return b == Guard; }));
  // FTDI's read zeroes what it may fill, and reads the driver at most once.
  if (entry.Kind == dkFtdi) {
    FUZZ_CHECK(driver.Reads <= 1);
  }
  DeviceClose(entry);
  FUZZ_CHECK(entry.FtdiHandle == nullptr && entry.NxUsbHandle == nullptr);
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
#pragma once
// A device's flash, kept in a file of the state folder and mapped into
// memory, so that every change is in the file without an explicit save and
// survives the server. Behaves like NOR flash: erasing sets bytes to 0xFF,
// programming can only clear bits.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace nxdevsim::device {

inline constexpr uint8_t kErasedByte = 0xFF;

class FlashMemory {
 public:
  // Opens the file, or creates it: blank flash with the bootloader's own
  // code (a recognisable filler) below bootloaderEnd. Null with a message
  // when the file cannot be used.
  static std::unique_ptr<FlashMemory> open(const std::string& path, uint32_t size,
                                           uint32_t bootloaderEnd, std::string& error);
  ~FlashMemory();
  FlashMemory(const FlashMemory&) = delete;
  FlashMemory& operator=(const FlashMemory&) = delete;

  // Both take ranges the caller has checked against size().
  void erase(uint32_t start, uint32_t size);
  void program(uint32_t address, std::span<const uint8_t> data);

  uint32_t size() const { return size_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  void flush();

 private:
  FlashMemory(int fd, uint8_t* data, uint32_t size) : fd_(fd), data_(data), size_(size) {}

  int fd_;
  uint8_t* data_;
  uint32_t size_;
};

}  // namespace nxdevsim::device

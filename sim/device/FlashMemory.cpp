// SPDX-License-Identifier: Apache-2.0
#include "sim/device/FlashMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace nxdevsim::device {
namespace {

// Keeps a flash image in a file and works on it through a shared memory mapping. open either
// returns an object that owns both descriptor and mapping, or closes the descriptor and reports
// why it failed. erase, program and flush then act on that one mapping until the destructor
// releases it.
constexpr std::string_view kBootloaderFiller = "BOOTLOADER CODE ";

// Reads errno, so it has to run before ::close, which may overwrite the reason.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<FlashMemory> FlashMemory::open(const std::string& path, uint32_t size,
                                               uint32_t bootloaderEnd, std::string& error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = systemError("cannot open flash file", path);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = systemError("cannot examine flash file", path);
    ::close(fd);
    return nullptr;
  }
  // An empty file counts as new, whether O_CREAT just made it or it was there already.
  const bool fresh = st.st_size == 0;
  // A file of another size is refused and left untouched, as its contents belong to a different
  // flash size.
  if (!fresh && st.st_size != static_cast<off_t>(size)) {
    error = "flash file " + path + " holds " + std::to_string(st.st_size) +
            " bytes, but the processor's flash has " + std::to_string(size);
    ::close(fd);
    return nullptr;
  }
  if (fresh && ::ftruncate(fd, size) != 0) {
    error = systemError("cannot size flash file", path);
    ::close(fd);
    return nullptr;
  }
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    error = systemError("cannot map flash file", path);
    ::close(fd);
    return nullptr;
  }
  auto* data = static_cast<uint8_t*>(map);
  if (fresh) {
    // ftruncate fills the file with zero bytes, which would read as fully programmed flash, so
    // everything is set to the erased value before the filler goes in.
    std::memset(data, kErasedByte, size);
    for (uint32_t i = 0; i < bootloaderEnd && i < size; ++i) {
      data[i] = static_cast<uint8_t>(kBootloaderFiller[i % kBootloaderFiller.size()]);
    }
  }
  return std::unique_ptr<FlashMemory>(new FlashMemory(fd, data, size));
}

FlashMemory::~FlashMemory() {
  flush();
  ::munmap(data_, size_);
  ::close(fd_);
}

void FlashMemory::erase(uint32_t start, uint32_t size) {
  std::memset(data_ + start, kErasedByte, size);
}

void FlashMemory::program(uint32_t address, std::span<const uint8_t> data) {
  for (size_t i = 0; i < data.size(); ++i) {
    // AND can only turn ones into zeros: programming 0xF0 over 0x3C leaves 0x30. Getting a one
    // back takes an erase.
    data_[address + i] &= data[i];
  }
}

void FlashMemory::flush() {
  ::msync(data_, size_, MS_SYNC);
}

}  // namespace nxdevsim::device

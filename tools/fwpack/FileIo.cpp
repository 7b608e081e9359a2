// SPDX-License-Identifier: Apache-2.0
#include "tools/fwpack/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// Reads and writes whole files, reporting failures as false with a message. Reading stops at a
// size limit; writing goes to a temporary file beside the target, renamed over it once complete,
// so a failed write leaves the old file in place. The deleter closes the file on every early
// return.
struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

std::string Reason() {
  return std::strerror(errno);
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& data,
                   std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot read '" + path + "': it is a directory";
    return false;
  }
  TFilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open '" + path + "': " + Reason();
    return false;
  }
  data.clear();
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    // Subtracting cannot wrap, as the data never exceeds the limit. With a limit of 100000, 34464
    // bytes remain after the first full chunk.
    if (got > maxBytes - data.size()) {
      error = "'" + path + "' has more than " + std::to_string(maxBytes) +
              " bytes, the most it may have";
      return false;
    }
    data.insert(data.end(), chunk, chunk + got);
    // A short read means the end or an error; ferror tells them apart below.
    if (got < sizeof chunk) {
      break;
    }
  }
  if (std::ferror(file.get())) {
    error = "cannot read '" + path + "': " + Reason();
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data,
                    std::string& error) {
  const std::string temporary = path + ".fwpack-tmp";
  {
    TFilePtr file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
      error = "cannot create '" + path + "': " + Reason();
      return false;
    }
    // fwrite must not see the null pointer of an empty buffer.
    const bool written =
        data.empty() || std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    if (!written || std::fflush(file.get()) != 0) {
      // The message is built before closing and removing, which may change errno.
      error = "cannot write '" + path + "': " + Reason();
      file.reset();
      std::remove(temporary.c_str());
      return false;
    }
    // Closing can still report a failed write, so it is checked; release keeps the deleter from
    // closing again.
    if (std::fclose(file.release()) != 0) {
      error = "cannot write '" + path + "': " + Reason();
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    error = "cannot write '" + path + "': " + ec.message();
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

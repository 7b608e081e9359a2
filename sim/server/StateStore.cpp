// SPDX-License-Identifier: Apache-2.0
#include "sim/server/StateStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nxdevsim::server {
namespace fs = std::filesystem;

namespace {

// Keeps each device in a numbered folder under devices, holding its profile and its flash image.
// open() creates the tree and takes an exclusive lock, which lasts as long as the store, so two
// servers cannot share a folder. load() reads the profiles back at their slot numbers, while
// newSlot(), save() and remove() manage single folders.
constexpr const char* kProfileFile = "device.conf";
constexpr const char* kFlashFile = "flash.bin";

// At most eight digits, so std::stoi on an accepted name cannot overflow an int.
bool isSlotName(const std::string& name) {
  return !name.empty() && name.size() < 9 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::unique_ptr<StateStore> StateStore::open(const std::string& dir, std::string& error) {
  std::error_code ec;
  fs::create_directories(fs::path(dir) / "devices", ec);
  if (ec) {
    error = "cannot create state folder " + dir + ": " + ec.message();
    return nullptr;
  }
  const std::string lockPath = (fs::path(dir) / "lock").string();
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open " + lockPath + ": " + std::strerror(errno);
    return nullptr;
  }
  // The lock belongs to the open descriptor, so it ends when the destructor closes it or the
  // process dies; the file itself stays. LOCK_NB makes a second server fail at once instead of
  // waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = "state folder " + dir + " is in use by another nxdevsim server";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<StateStore>(new StateStore(dir, fd));
}

StateStore::~StateStore() {
  ::close(lockFd_);
}

std::string StateStore::slotDir(int slot) const {
  return (fs::path(dir_) / "devices" / std::to_string(slot)).string();
}

std::string StateStore::flashPath(int slot) const {
  return (fs::path(slotDir(slot)) / kFlashFile).string();
}

// A device that cannot be read is reported in problems and skipped, so the others still load.
std::vector<StateStore::Stored> StateStore::load(std::vector<std::string>& problems) const {
  std::vector<Stored> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(dir_) / "devices", ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || !isSlotName(name)) {
      continue;
    }
    std::ifstream in(entry.path() / kProfileFile, std::ios::binary);
    if (!in) {
      problems.push_back("device folder " + entry.path().string() + " has no " + kProfileFile);
      continue;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto profile = device::parseProfile(text.str(), error);
    if (!profile) {
      problems.push_back((entry.path() / kProfileFile).string() + ": " + error);
      continue;
    }
    found.push_back({std::stoi(name), std::move(*profile)});
  }
  if (ec) {
    problems.push_back("cannot read " + (fs::path(dir_) / "devices").string() + ": " +
                       ec.message());
  }
  // Directory iteration has no set order; sorting by number makes the result the same on each
  // start.
  std::sort(found.begin(), found.end(),
            [](const Stored& a, const Stored& b) { return a.slot < b.slot; });
  return found;
}

// Goes by folder names alone, so a folder whose profile does not load still keeps its number. Gaps
// are not filled: 1, 2 and 7 give 8, and no folders give 1. Nothing is reserved until save()
// creates the folder.
int StateStore::newSlot() const {
  int highest = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(dir_) / "devices", ec)) {
    const std::string name = entry.path().filename().string();
    if (isSlotName(name)) {
      highest = std::max(highest, std::stoi(name));
    }
  }
  return highest + 1;
}

bool StateStore::save(int slot, const device::DeviceProfile& profile, std::string& error) const {
  const fs::path folder = slotDir(slot);
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Written aside and renamed, so a crash never leaves half a profile.
  const fs::path temp = folder / (std::string(kProfileFile) + ".new");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << device::serializeProfile(profile);
    // Flushed before the check, so that a write error still held back by buffering shows up in the
    // stream's state. The block then closes the file before the rename.
    out.flush();
    if (!out) {
      error = "cannot write " + temp.string();
      return false;
    }
  }
  fs::rename(temp, folder / kProfileFile, ec);
  if (ec) {
    error = "cannot replace " + (folder / kProfileFile).string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Takes the flash image away with the profile. A missing folder is no error, and a failure is not
// reported.
void StateStore::remove(int slot) const {
  std::error_code ec;
  fs::remove_all(slotDir(slot), ec);
}

}  // namespace nxdevsim::server

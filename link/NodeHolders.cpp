// SPDX-License-Identifier: Apache-2.0
#include "link/NodeHolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/PrintableText.h"

namespace {

namespace fs = std::filesystem;

// A process list is never longer; a longer one is not walked to its end.
constexpr std::size_t MaxHolders = 16;

// Takes one to nine digits, so that std::stoi on an accepted name cannot overflow an int: the
// largest is 999999999, below 2147483647. Entries of /proc such as "self" fail the digit test.
bool IsPid(const std::string& name) {
  return !name.empty() && name.size() < 10 &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A process that ended in the meantime has no file left to open; its name stays empty, and
// DescribeHolders shows "?" for it.
std::string CommandName(const fs::path& process) {
  std::ifstream in(process / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Takes the owner of the process's folder as its user. An id without an account, or an account
// entry too long for the buffer, falls back to the number; "?" is left for a folder that is gone.
std::string UserOf(const fs::path& process) {
  struct stat info {};
  if (stat(process.c_str(), &info) != 0) {
    return "?";
  }
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(info.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(info.st_uid);
}

TNodeHolder HolderOf(const fs::path& procRoot, int pid) {
  const fs::path process = procRoot / std::to_string(pid);
  return {pid, CommandName(process), UserOf(process)};
}

void InPidOrder(std::vector<TNodeHolder>& holders) {
  std::sort(holders.begin(), holders.end(),
            [](const TNodeHolder& a, const TNodeHolder& b) { return a.Pid < b.Pid; });
}

}  // namespace

// Walks the numbered folders of procRoot and compares the device behind each open descriptor with
// the wanted one. This process is left out, as it may have the node open itself.
std::vector<TNodeHolder> ProcessesHolding(const std::string& node, const std::string& procRoot) {
  std::vector<TNodeHolder> holders;
  struct stat wanted {};
  // stat follows links, so a link to the node yields the device's own number. For a file that is
  // no device st_rdev would tell nothing, hence the early end.
  if (stat(node.c_str(), &wanted) != 0 || !S_ISCHR(wanted.st_mode)) {
    return holders;
  }
  const std::string self = std::to_string(getpid());
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator(procRoot, error)) {
    const std::string pid = process.path().filename().string();
    if (!IsPid(pid) || pid == self) {
      continue;
    }
    std::error_code fdError;
    // With an error code passed, a folder that cannot be opened gives an empty walk instead of an
    // exception. That is the usual case for another user's process, which is then passed over.
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      struct stat open {};
      if (stat(fd.path().c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
          open.st_rdev == wanted.st_rdev) {
        holders.push_back(HolderOf(procRoot, std::stoi(pid)));
        // One matching descriptor is enough; going on would list the process once for each further
        // one.
        break;
      }
    }
    // The limit applies before the sorting, so the result holds the first 16 met in the walk, not
    // the 16 lowest process ids.
    if (holders.size() >= MaxHolders) {
      break;
    }
  }
  InPidOrder(holders);
  return holders;
}

// Matches by file system and inode, not by device number as ProcessesHolding does, because that is
// what the lock list shows. Another node for the same device therefore does not match here.
std::vector<TNodeHolder> ProcessesLocking(const std::string& node, const std::string& procRoot) {
  std::vector<TNodeHolder> holders;
  struct stat file {};
  if (stat(node.c_str(), &file) != 0) {
    return holders;
  }
  // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF": the holder's pid, then
  // the file as major:minor (hexadecimal) of its file system and inode.
  std::ifstream locks(fs::path(procRoot) / "locks");
  const int self = getpid();
  std::string line;
  while (std::getline(locks, line) && holders.size() < MaxHolders) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind;
    // In a waiting line the arrow stands where the kind would be, and the later fields shift by
    // one.
    if (kind == "->") {
      continue;  // a process waiting for the lock, not holding it
    }
    fields >> mode >> access >> pid >> where;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    // The pid test also drops a lock shown with pid -1, which belongs to an open file description
    // and not to a process. In the sample line "00:05:87" gives major 0, minor 5 and inode 87, the
    // inode being decimal.
    if (!IsPid(pid) || std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) {
      continue;
    }
    const int holder = std::stoi(pid);
    // One process can hold several locks on the file, such as on separate ranges, so a pid already
    // listed is not added again.
    if (holder != self && major == ::major(file.st_dev) && minor == ::minor(file.st_dev) &&
        inode == file.st_ino &&
        std::none_of(holders.begin(), holders.end(),
                     [holder](const TNodeHolder& h) { return h.Pid == holder; })) {
      holders.push_back(HolderOf(procRoot, holder));
    }
  }
  InPidOrder(holders);
  return holders;
}

std::vector<TNodeHolder> ProcessesHoldingOrLocking(const std::string& node,
                                                   const std::string& procRoot) {
  std::vector<TNodeHolder> holders = ProcessesHolding(node, procRoot);
  // The returned list lives until the loop ends, so its entries can be moved out. Each list stops
  // at 16, so the merged one can reach 32.
  for (TNodeHolder& locking : ProcessesLocking(node, procRoot)) {
    if (std::none_of(holders.begin(), holders.end(),
                     [&locking](const TNodeHolder& h) { return h.Pid == locking.Pid; })) {
      holders.push_back(std::move(locking));
    }
  }
  // Both lists came sorted, but the second one's entries were appended at the end.
  InPidOrder(holders);
  return holders;
}

std::string DescribeHolders(const std::vector<TNodeHolder>& holders) {
  std::string text;
  for (const TNodeHolder& holder : holders) {
    if (!text.empty()) {
      text += ", ";
    }
    const std::string name = holder.Name.empty()
                                 ? std::string("?")
                                 : PrintableText(QString::fromUtf8(holder.Name)).toStdString();
    const std::string user = holder.User.empty()
                                 ? std::string("?")
                                 : PrintableText(QString::fromUtf8(holder.User)).toStdString();
    text += name + " (pid " + std::to_string(holder.Pid) + ", user " + user + ")";
  }
  return text;
}

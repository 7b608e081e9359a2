#include "link/NodeHolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// A process list is never longer; a longer one is not walked to its end.
constexpr std::size_t MaxHolders = 16;

bool IsPid(const std::string& name) {
  return !name.empty() && name.size() < 10 &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string CommandName(const fs::path& process) {
  std::ifstream in(process / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<TNodeHolder> ProcessesHolding(const std::string& node, const std::string& procRoot) {
  std::vector<TNodeHolder> holders;
  struct stat wanted {};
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
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      struct stat open {};
      if (stat(fd.path().c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
          open.st_rdev == wanted.st_rdev) {
        holders.push_back({std::stoi(pid), CommandName(process.path())});
        break;
      }
    }
    if (holders.size() >= MaxHolders) {
      break;
    }
  }
  std::sort(holders.begin(), holders.end(),
            [](const TNodeHolder& a, const TNodeHolder& b) { return a.Pid < b.Pid; });
  return holders;
}

std::string DescribeHolders(const std::vector<TNodeHolder>& holders) {
  std::string text;
  for (const TNodeHolder& holder : holders) {
    if (!text.empty()) {
      text += ", ";
    }
    text += (holder.Name.empty() ? std::string("?") : holder.Name) + " (pid " +
            std::to_string(holder.Pid) + ")";
  }
  return text;
}

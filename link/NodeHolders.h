// Which processes hold a device node open, as far as the kernel tells this
// process (/proc shows other users' descriptors only to root).
#pragma once

#include <string>
#include <vector>

struct TNodeHolder {
  int Pid = 0;
  std::string Name;  // the process's command name
};

// Every other process with a descriptor open on the same device as `node`
// (compared by device number, so a node reached through a link counts),
// in process id order. Empty when none is seen or `node` is no device.
std::vector<TNodeHolder> ProcessesHolding(const std::string& node,
                                          const std::string& procRoot = "/proc");

// "minicom (pid 1234), screen (pid 99)"; empty for none.
std::string DescribeHolders(const std::vector<TNodeHolder>& holders);

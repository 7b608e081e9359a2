// SPDX-License-Identifier: Apache-2.0
// Which processes hold a device node open or locked, as far as the kernel
// tells this process (/proc shows other users' descriptors only to root;
// /proc/locks shows every lock's holder to everyone).
#pragma once

#include <string>
#include <vector>

struct TNodeHolder {
  int Pid = 0;
  std::string Name;  // the process's command name, as the process set it
  std::string User;  // who runs it: the account's name, or its number
};

// Every other process with a descriptor open on the same device as `node`
// (compared by device number, so a node reached through a link counts),
// in process id order. Empty when none is seen or `node` is no device.
std::vector<TNodeHolder> ProcessesHolding(const std::string& node,
                                          const std::string& procRoot = "/proc");

// Every other process holding a lock on `node`'s file (flock or fcntl), in
// process id order: seen whoever runs it.
std::vector<TNodeHolder> ProcessesLocking(const std::string& node,
                                          const std::string& procRoot = "/proc");

// Both of the above, each process once.
std::vector<TNodeHolder> ProcessesHoldingOrLocking(const std::string& node,
                                                   const std::string& procRoot = "/proc");

// "minicom (pid 1234, user ann), screen (pid 99, user bob)"; empty for none.
// A command name is any process's own text: control and bidirectional
// characters in it are shown escaped.
std::string DescribeHolders(const std::vector<TNodeHolder>& holders);

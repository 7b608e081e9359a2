// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which programs other than the host hold a terminal open, as /proc tells
// it: the kernel keeps a ttyUSB number taken while a descriptor to the node
// of a device that has gone is still open.

#include <string>
#include <utility>
#include <vector>

namespace nxdevsim::kernel {

// A process id and one of its descriptor numbers.
using Holder = std::pair<int, int>;

// The descriptors of other processes open on the terminal `ptsPath` (e.g.
// /dev/pts/7). Asked while this process still holds its master, so that the
// name is the terminal's alone.
std::vector<Holder> holdersOf(const std::string& ptsPath);

// Whether any of `holders` still has that terminal open once this process
// has let go of its master (it then reads "<name> (deleted)"; the name
// itself may already be another terminal's).
bool stillHeld(const std::vector<Holder>& holders, const std::string& ptsPath);

}  // namespace nxdevsim::kernel

#pragma once
// Whether a program other than the host still holds a terminal open, as
// /proc tells it: the kernel keeps a ttyUSB number taken while a descriptor
// to the node of a device that has gone is still open.

#include <string>

namespace nxdevsim::kernel {

// True when a process other than this one still has a descriptor open on
// the hung-up terminal `ptsPath` (e.g. /dev/pts/7), whose master this
// process has closed.
bool heldByAnotherProcess(const std::string& ptsPath);

}  // namespace nxdevsim::kernel

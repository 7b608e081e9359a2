// SPDX-License-Identifier: Apache-2.0
#pragma once
// Device events that did not fit into a listener's socket and were dropped.

namespace nxdevsim::kernel {

// How many events have been dropped since the host started.
unsigned long droppedEvents();

}  // namespace nxdevsim::kernel

// SPDX-License-Identifier: Apache-2.0
// Whether a tty node still belongs to the device it was listed for. The
// kernel numbers ttyUSB nodes anew in probe order whenever devices come back
// (a hub reset, a resume), so a node that was one device's a moment ago can
// be another's now: it is checked before anything is written through it.
#pragma once

#include <optional>
#include <string>

#include "link/DevEntry.h"
#include "link/KernelSerialList.h"

// Nothing when `found` (what the node belongs to now) is the entry's device:
// the same serial text and, where the entry knows its port, the same port.
// Otherwise the line that tells why the node is not used.
std::optional<std::string> NodeOwnerRefusal(const TDevEntry& entry,
                                            const std::optional<TKernelSerialDevice>& found);

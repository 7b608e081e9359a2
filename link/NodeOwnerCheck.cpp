// SPDX-License-Identifier: Apache-2.0
#include "link/NodeOwnerCheck.h"

#include "link/NodeMessages.h"
#include "messages/Language.h"

// Compares a listed entry with the device its node belongs to now: finding none is refused first,
// then the serial text must match, and the port as well unless the entry tells none.
std::optional<std::string> NodeOwnerRefusal(const TDevEntry& entry,
                                            const std::optional<TKernelSerialDevice>& found) {
  if (!found) {
    return FormatMessage(NodeOfNoDeviceMessage, entry.Node);
  }
  if (found->Serial == entry.SerialText && (entry.Port.empty() || found->Port == entry.Port)) {
    return std::nullopt;
  }
  return FormatMessage(NodeOfAnotherDeviceMessage, entry.Node, found->Serial, found->Port);
}

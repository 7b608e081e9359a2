// SPDX-License-Identifier: Apache-2.0
// Asking the shared history server for its approved images. The list is
// kept in the station's own history file as its copy, which stands in for
// the server while the server cannot be reached. Blocks for as long as
// connecting may take (the connection's own time-outs bound it): the window
// calls it on a thread of its own, nxfwflash before it touches a device.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "history/HistoryOptions.h"
#include "history/ImagePolicy.h"
#include "messages/Language.h"

struct TApprovalFetch {
  TApprovalKnowledge Knowledge;
  // For the log: that the station's copy is used and how old it is, or why
  // there is no list.
  std::vector<std::pair<LogTone, std::string>> Lines;
};

TApprovalFetch FetchApprovals(const THistoryOptions& options);

// SPDX-License-Identifier: Apache-2.0
// nxfwflash image approve|revoke|list: the images approved for writing, kept
// on the shared history server. Approving and revoking need the server;
// without it they say so and fail.
#pragma once

#include "cli/FlashOptions.h"
#include "history/HistoryOptions.h"

class QTextStream;

// 0 done, 1 the server could not be used or the image not approved or
// revoked as asked.
int RunImage(const TFlashOptions& options, const THistoryOptions& history, QTextStream& out,
             QTextStream& err);

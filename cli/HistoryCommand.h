// SPDX-License-Identifier: Apache-2.0
// nxfwflash history: the recorded updates, chosen by serial, start date and
// outcome. With a shared server, its records (every station's) together with
// this station's own that still wait to be sent; otherwise the local file.
#pragma once

#include "cli/FlashOptions.h"
#include "history/HistoryOptions.h"

class QTextStream;

// Exit status: 0 shown; 1 a history could not be read (what could be read is
// shown, and standard error says why).
int RunHistory(const TFlashOptions& options, const THistoryOptions& history, QTextStream& out,
               QTextStream& err);

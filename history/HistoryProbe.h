// SPDX-License-Identifier: Apache-2.0
// Whether the update history can be written right now: the local file
// opened and written to (nothing stays of the test), and a shared server,
// when one is named, reached. For a run that must not go on without its
// records (nxfwflash --require-history); blocks for as long as connecting
// may take.
#pragma once

#include <QString>

#include "history/HistoryOptions.h"

// False with `error`, a line for the user.
bool HistoryWritable(const THistoryOptions& options, QString& error);

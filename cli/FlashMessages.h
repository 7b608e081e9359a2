// SPDX-License-Identifier: Apache-2.0
// Catalogue messages that only nxfwflash uses, beyond the ones every front
// end shares: one place for their numbers.
#pragma once

// A device --skip-recorded leaves alone: when its last recorded update
// started and at which station.
inline constexpr int msgRecordedWithImage = 167;
// --require-history given, and the history cannot be written.
inline constexpr int msgHistoryRequired = 155;
// An image command that needs the shared history server, with none named.
inline constexpr int msgApprovalNeedsServer = 156;

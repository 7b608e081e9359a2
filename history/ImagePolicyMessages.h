// SPDX-License-Identifier: Apache-2.0
// The catalogue messages of the image decision, apart from its types so that
// the catalogue's own tests need no Qt.
#pragma once

inline constexpr int msgImageSha256Differs = 147;
inline constexpr int msgImageNotApproved = 148;
inline constexpr int msgImageRevoked = 149;
inline constexpr int msgApprovalsUnknown = 150;
inline constexpr int msgApprovalsNeedServer = 151;
// The same, quoting the setting as it is written (any text but "0" asks for
// approval).
inline constexpr int msgApprovalsNeedServerAsSet = 194;
inline constexpr int msgExpectSha256Invalid = 152;
inline constexpr int msgApprovalCopyUsed = 153;
inline constexpr int msgApprovalsPending = 154;
inline constexpr int msgApprovalCopyTooOld = 191;
// That the history server's identity is not checked: the approved images
// arrive over that connection.
inline constexpr int msgServerIdentityUnchecked = 192;

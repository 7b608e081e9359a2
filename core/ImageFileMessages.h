// SPDX-License-Identifier: Apache-2.0
// Catalogue messages about image files that the file loader adds to the
// image format's own: one place for their numbers.
#pragma once

// An image file of the wrong size, named: its path.
inline constexpr int MsgWrongSizeOfFile = 214;

// SPDX-License-Identifier: Apache-2.0
// The "MainForm" settings value: eight decimal integers separated by commas
// (window left, top, width, height, cbAutoWrite, log height, cbWritelogToFile,
// cbStartApp).
#pragma once

#include <array>
#include <string>

struct TMainFormValue {
  std::array<int, 8> Values{-1, -1, -1, -1, -1, -1, -1, -1};
  int Count = 0;  // how many numbers were read, from the front
};

// Reads the text as glibc's sscanf("%d,%d,%d,%d,%d,%d,%d,%d") does: each
// number may have white space before it and an optional sign, each comma must
// directly follow its number, and reading stops at the first text that does not fit, leaving the
// remaining values at -1. Text after the eighth number, or after a zero character, is ignored. A
// number outside the range of int still counts as read: it is saturated to 64 bits and its low 32
// bits are kept, so it may come out with either sign (-99999999999 gives -1215752191, 2147483648
// gives INT_MIN).
TMainFormValue ParseMainFormValue(const std::string& text);

// "%d,%d,%d,%d,%d,%d,%d,%d"
std::string FormatMainFormValue(const std::array<int, 8>& values);

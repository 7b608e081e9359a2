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

// Reads the text as scanf("%d,%d,%d,%d,%d,%d,%d,%d") would: each number may
// have white space before it and an optional sign, each comma must directly
// follow its number, and reading stops at the first text that does not fit,
// leaving the remaining values at -1. Text after the eighth number is ignored.
// A number outside the range of int does not fit either (scanf's result there
// is undefined; glibc would store a wrapped value).
TMainFormValue ParseMainFormValue(const std::string& text);

// "%d,%d,%d,%d,%d,%d,%d,%d"
std::string FormatMainFormValue(const std::array<int, 8>& values);

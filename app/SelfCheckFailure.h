// SPDX-License-Identifier: Apache-2.0
// What a program file that fails its integrity self-check does instead of
// starting: it says so and ends with a status that is not 0, so neither a
// shell nor a menu click takes the silence for success.
#pragma once

#include <QString>

#include <string>

// The exit status of a program that failed its self-check.
inline constexpr int SelfCheckFailedExitCode = 1;

// The text, in CurrentLanguage, naming the program's file.
std::string SelfCheckFailureText(const QString& programFile);

// True when a message box would be seen: a display to show it on, and no
// platform chosen that draws nowhere (offscreen, minimal).
bool DisplayAvailable();

// The text in the standard error box; needs the QApplication.
void ShowSelfCheckFailureBox(const QString& programFile);

// The whole report: the text on standard error, the box when a display is
// there. Picks the language from the system, as nothing else is read yet.
// Returns SelfCheckFailedExitCode, for main to return.
int ReportFailedSelfCheck(int argc, char** argv, const QString& programFile);

// SPDX-License-Identifier: Apache-2.0
// How the desktop knows the window program: its name (which X11 window
// managers see as the window's class), the id of its desktop entry (which
// Wayland compositors, docks and task bars match windows to entries by), and
// its own icon.
#pragma once

#include <QIcon>

// The program's name, as the desktop entry's StartupWMClass gives it.
inline constexpr const char* ProgramName = "nxfwloader";
// The installed desktop entry's file name without ".desktop".
inline constexpr const char* DesktopEntryId = NXFW_DESKTOP_ENTRY_ID;

// The icon in every size the program carries; null in a program that
// carries none.
QIcon ProgramIcon();

// Gives the application the desktop entry's id and the program's icon, for
// every window it shows. Needs the application object.
void ApplyProgramIdentity();

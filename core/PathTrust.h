// SPDX-License-Identifier: Apache-2.0
// Whether another user could change what a path holds: the checks made
// before the program keeps its data in a folder or loads code from a file.
// Each looks at the path as it is now (symbolic links followed).
#pragma once

#include <QString>

// A folder owned by the effective user that neither its group nor others may
// write in: nobody else can put, replace or remove anything in it.
bool IsOwnUnsharedFolder(const QString& folder);

// Owned by root or by the effective user, and nobody else may write to it:
// not others, not its group unless that is root's, and nobody its ACL names
// (but the owner and root).
bool IsGuardedFromOthers(const QString& path);

// A folder that is guarded from others (above), and every folder above it
// too, save that a sticky folder (such as /tmp) may be shared: nobody else
// can put another folder in its place.
bool IsGuardedFolderChain(const QString& folder);

// Under a folder of the operating system or of installed software (/usr,
// /bin, /sbin, /lib*, /etc, /opt, /boot, /snap), where a program's own data
// never belongs.
bool IsSystemFolder(const QString& folder);

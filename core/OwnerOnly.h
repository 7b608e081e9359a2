// SPDX-License-Identifier: Apache-2.0
// What the program records (daily logs, the update history) may hold device
// serials, station names and server names: folders it makes for them are
// owner-only (0700) and files it makes or writes are readable by their owner
// only (0600).
#pragma once

#include <QString>

// Makes `folder` and every missing folder above it with mode 0700; folders
// that exist are left as they are. True when `folder` is a folder afterwards.
bool MakeOwnerOnlyFolder(const QString& folder);

// A regular file of the effective user's own that its owner may write and
// others may read or write is narrowed to its owner's read and write bits;
// anything else (a read-only file included) is left alone. False only when
// narrowing was needed and failed.
bool KeepToOwner(int fd);
// By name, without disturbing what this process holds open on the file.
bool KeepToOwner(const QString& path);

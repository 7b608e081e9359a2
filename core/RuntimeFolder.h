// SPDX-License-Identifier: Apache-2.0
// The folder for the program's lock and session socket: one that only the
// user running the program (its effective user) can reach, so that no other
// user can take the lock first, put a socket in its place or listen in.
#pragma once

#include <QString>

// $XDG_RUNTIME_DIR when it is a real folder (not a link) of the effective
// user that nobody else may enter; otherwise `home`/.cache/nxfwloader/runtime
// in an existing home, each missing folder made owner-only, each one the
// user's own real folder, the last narrowed to owner-only when it is wider.
// Empty when neither can be had (no home, or a link or someone else's folder
// on the way).
QString PrivateRuntimeFolderFor(const QString& xdgRuntimeDir, const QString& home);

// The same for this process: $XDG_RUNTIME_DIR, and $HOME when it is the
// effective user's own folder, else that user's home from the user database
// (under sudo $HOME may still name the calling user's).
QString PrivateRuntimeFolder();

// Where the fallback folder is made in `home`, for messages.
QString FallbackRuntimeFolder(const QString& home);

// $HOME when it is the effective user's own folder, else that user's home
// from the user database.
QString EffectiveUserHome();

// A real folder (not a link) owned by the effective user that neither its
// group nor others may enter.
bool IsPrivateFolder(const QString& folder);

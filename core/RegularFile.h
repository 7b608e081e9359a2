// SPDX-License-Identifier: Apache-2.0
// Opening a file by name only when it is a regular file. A FIFO, a device or
// a socket put where a file is expected could block open() or read() for
// good, so the name is opened without blocking and the descriptor, not the
// name, is checked before anything else happens on it. The program's own
// files (settings, logs, history) are never reached through a symbolic link,
// which someone could have put there to have them written elsewhere; a file
// the user names (a firmware image) may be a link.
#pragma once

#include <QIODevice>
#include <QString>

class QFile;

class TRegularFile {
 public:
  enum class TAccess {
    Read,    // read-only
    Append,  // write-only at the end; a missing file is created owner-only (0600)
  };
  enum class TLinks {
    Refuse,  // a symbolic link is not opened (nor counted as missing)
    Follow,  // a link to a regular file opens that file
  };

  TRegularFile(const QString& path, TAccess access, TLinks links = TLinks::Refuse);
  ~TRegularFile();
  TRegularFile(const TRegularFile&) = delete;
  TRegularFile& operator=(const TRegularFile&) = delete;

  // Open on a regular file, in blocking mode again, closed on exec.
  bool IsOpen() const { return Descriptor >= 0; }
  int Fd() const { return Descriptor; }
  // The path names nothing (a dangling link included); only then does a
  // reader treat the file as empty rather than unreadable.
  bool Missing() const { return NamesNothing; }

  // Opens `file` on this descriptor, which stays this object's: `file` must be
  // closed or gone before this is. False when this is not open.
  bool Attach(QFile& file, QIODevice::OpenMode mode) const;

 private:
  int Descriptor = -1;
  bool NamesNothing = false;
};

// Whether `path` names nothing or a regular file (a link is neither), told
// from the name alone: no descriptor of the file is opened, so locks that
// another part of this process holds on it (a database's) stay as they are.
bool RegularFileOrNothing(const QString& path);

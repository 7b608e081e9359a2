// SPDX-License-Identifier: Apache-2.0
// One running copy per login session: a lock file in the session's runtime
// folder, held for the whole run.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

class TSingleInstance {
 public:
  // The lock file "nxfwloader.lock" in the private runtime folder
  // (PrivateRuntimeFolder); without one the lock cannot be taken.
  TSingleInstance();
  explicit TSingleInstance(const QString& lockFilePath);
  ~TSingleInstance();  // releases the lock
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Empty when there is no private runtime folder.
  static QString DefaultLockFilePath();
  const QString& LockFilePath() const { return Path; }

  // Takes the lock, waiting at most `waitMs` for a running copy to let go.
  // False when another live process holds it, and also when the lock file
  // cannot be made at all (see Error()); the caller then ends quietly.
  // A lock left by a process that no longer runs is taken over, and so is a
  // lock file without readable contents that nobody holds and that is older
  // than a few seconds; a lock held by a live process is never considered
  // stale, however old it is.
  bool Acquire(int waitMs = 500);
  void Release();

  bool IsHeld() const;
  // Why the last Acquire failed: LockFailedError means another copy holds
  // the lock; PermissionError or UnknownError that the file could not be made
  // (PermissionError also when there is no private runtime folder).
  QLockFile::LockError Error() const;
  // Who holds the lock when Acquire failed: the holding program's name and
  // process id, e.g. "nxfwloader (process 4242)"; empty when unknown.
  QString Holder() const;

 private:
  bool IsUnfinishedLockFile() const;

  QString Path;
  std::unique_ptr<QLockFile> Lock;
};

// SPDX-License-Identifier: Apache-2.0
#include "core/SingleInstance.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "core/RuntimeFolder.h"

namespace {

constexpr char LockFileName[] = "nxfwloader.lock";
// A lock file's contents are written right after it is created; one that is
// still unreadable after this long was left by a writer that never finished.
constexpr qint64 UnfinishedLockAgeMs = 5000;

}  // namespace

TSingleInstance::TSingleInstance() : TSingleInstance(DefaultLockFilePath()) {}

TSingleInstance::TSingleInstance(const QString& lockFilePath)
    : Path(lockFilePath), Lock(std::make_unique<QLockFile>(lockFilePath)) {
  // The lock is held for the whole run, so its age says nothing; Qt would
  // otherwise take over any lock older than 30 s. A lock whose process has
  // died is still taken over: Qt checks the recorded process id.
  Lock->setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance() {
  Release();
}

QString TSingleInstance::DefaultLockFilePath() {
  // Never a shared folder such as /tmp: another user could make the lock
  // file there first and keep every copy from starting.
  const QString folder = PrivateRuntimeFolder();
  return folder.isEmpty() ? QString() : QDir(folder).filePath(QLatin1String(LockFileName));
}

bool TSingleInstance::Acquire(int waitMs) {
  if (Path.isEmpty())
    return false;
  if (Lock->isLocked())
    return true;
  if (Lock->tryLock(waitMs))
    return true;
  if (Lock->error() != QLockFile::LockFailedError || !IsUnfinishedLockFile())
    return false;
  // Qt judges a lock by the process id inside it; with the age rule off, a
  // file without one would block every start until the next reboot. Removal
  // still fails while any process holds the file's lock.
  Lock->removeStaleLockFile();
  return Lock->tryLock(0);
}

bool TSingleInstance::IsUnfinishedLockFile() const {
  qint64 pid = 0;
  QString hostName;
  QString appName;
  if (Lock->getLockInfo(&pid, &hostName, &appName))
    return false;
  const QFileInfo file(Path);
  if (!file.exists())
    return false;
  const qint64 age = file.lastModified().msecsTo(QDateTime::currentDateTime());
  return age > UnfinishedLockAgeMs;
}

void TSingleInstance::Release() {
  Lock->unlock();
}

bool TSingleInstance::IsHeld() const {
  return Lock->isLocked();
}

QLockFile::LockError TSingleInstance::Error() const {
  return Path.isEmpty() ? QLockFile::PermissionError : Lock->error();
}

QString TSingleInstance::Holder() const {
  qint64 pid = 0;
  QString host;
  QString application;
  if (!Lock->getLockInfo(&pid, &host, &application)) {
    return {};
  }
  return QStringLiteral("%1 (process %2)").arg(application).arg(pid);
}

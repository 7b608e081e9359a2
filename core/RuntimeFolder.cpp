// SPDX-License-Identifier: Apache-2.0
#include "core/RuntimeFolder.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

bool LstatOf(const QString& path, struct stat& status) {
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

constexpr const char* FallbackBelowHome[] = {".cache", "nxfwloader", "runtime"};

// One folder below the home, made owner-only when missing; it must be the
// user's own real folder, so that nobody else can swap what lies below it.
bool OwnFolderStep(const QString& folder) {
  const QByteArray name = QFile::encodeName(folder);
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    return false;
  }
  struct stat status {};
  return LstatOf(folder, status) && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

// The fallback folder in an existing home; a folder of the user's own that
// others may enter is narrowed, one that is a link or someone else's is
// refused.
QString MakeFallback(const QString& home) {
  struct stat status {};
  if (home.isEmpty() || ::stat(QFile::encodeName(home).constData(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return QString();
  }
  QString folder = QDir::cleanPath(home);
  for (const char* step : FallbackBelowHome) {
    folder += QLatin1Char('/') + QLatin1String(step);
    if (!OwnFolderStep(folder)) {
      return QString();
    }
  }
  if (!LstatOf(folder, status) ||
      ((status.st_mode & 0077) != 0 &&
       ::chmod(QFile::encodeName(folder).constData(), status.st_mode & 0700) != 0)) {
    return QString();
  }
  return IsPrivateFolder(folder) ? folder : QString();
}

}  // namespace

QString EffectiveUserHome() {
  const QString home = qEnvironmentVariable("HOME");
  struct stat status {};
  if (::stat(QFile::encodeName(home).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == ::geteuid()) {
    return home;
  }
  const passwd* user = ::getpwuid(::geteuid());
  return user != nullptr && user->pw_dir != nullptr ? QFile::decodeName(user->pw_dir) : QString();
}

bool IsPrivateFolder(const QString& folder) {
  struct stat status {};
  return LstatOf(folder, status) && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & 0077) == 0 && (status.st_mode & 0700) == 0700;
}

QString FallbackRuntimeFolder(const QString& home) {
  QString folder = QDir::cleanPath(home);
  for (const char* step : FallbackBelowHome) {
    folder += QLatin1Char('/') + QLatin1String(step);
  }
  return folder;
}

QString PrivateRuntimeFolderFor(const QString& xdgRuntimeDir, const QString& home) {
  if (IsPrivateFolder(xdgRuntimeDir)) {
    return QDir::cleanPath(xdgRuntimeDir);
  }
  return MakeFallback(home);
}

QString PrivateRuntimeFolder() {
  return PrivateRuntimeFolderFor(qEnvironmentVariable("XDG_RUNTIME_DIR"), EffectiveUserHome());
}

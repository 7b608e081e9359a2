#include "core/PathTrust.h"

#include <QDir>
#include <QFile>
#include <array>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool StatOf(const QString& path, struct stat& status) {
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

constexpr std::array<const char*, 11> SystemFolders = {"/usr",   "/bin",   "/sbin",   "/lib",
                                                       "/lib32", "/lib64", "/libx32", "/etc",
                                                       "/opt",   "/boot",  "/snap"};

}  // namespace

bool IsOwnUnsharedFolder(const QString& folder) {
  struct stat status {};
  return StatOf(folder, status) && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsGuardedFromOthers(const QString& path) {
  struct stat status {};
  return StatOf(path, status) && (status.st_uid == 0 || status.st_uid == ::geteuid()) &&
         (status.st_mode & S_IWOTH) == 0;
}

bool IsSystemFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  for (const char* system : SystemFolders) {
    const QString root = QLatin1String(system);
    if (clean == root || clean.startsWith(root + QLatin1Char('/'))) {
      return true;
    }
  }
  return false;
}

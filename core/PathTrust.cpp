// SPDX-License-Identifier: Apache-2.0
#include "core/PathTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

bool StatOf(const QString& path, struct stat& status) {
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

constexpr std::array<const char*, 11> SystemFolders = {"/usr",   "/bin",   "/sbin",   "/lib",
                                                       "/lib32", "/lib64", "/libx32", "/etc",
                                                       "/opt",   "/boot",  "/snap"};

// The access ACL as the kernel keeps it in its extended attribute: a
// little-endian version (2), then entries of tag, permissions and id.
constexpr const char* AccessAclAttribute = "system.posix_acl_access";
constexpr std::uint16_t AclUser = 0x02;
constexpr std::uint16_t AclGroupObject = 0x04;
constexpr std::uint16_t AclGroup = 0x08;
constexpr std::uint16_t AclMask = 0x10;
constexpr std::uint16_t AclWrite = 0x02;

std::uint32_t LittleEndian(const unsigned char* bytes, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

// Whether an access ACL lets a user or group other than the owner and root
// write (a named user or group, or the owning group unless it is root's,
// each as far as the mask lets it). No ACL, or one that cannot be read as
// one: the mode bits tell.
bool AclGrantsWriteToOthers(const QString& path, const struct stat& status, bool& hasAcl) {
  hasAcl = false;
  unsigned char acl[4 + 8 * 64];
  const ssize_t size =
      ::getxattr(QFile::encodeName(path).constData(), AccessAclAttribute, acl, sizeof acl);
  if (size < 4 || (size - 4) % 8 != 0 || LittleEndian(acl, 4) != 2) {
    // An ACL too long for the buffer is taken as granting to others.
    hasAcl = size < 0 && errno == ERANGE;
    return hasAcl;
  }
  hasAcl = true;
  std::uint16_t mask = 0x07;
  for (ssize_t at = 4; at < size; at += 8) {
    if (LittleEndian(acl + at, 2) == AclMask) {
      mask = static_cast<std::uint16_t>(LittleEndian(acl + at + 2, 2));
    }
  }
  for (ssize_t at = 4; at < size; at += 8) {
    const std::uint32_t tag = LittleEndian(acl + at, 2);
    const std::uint32_t permissions = LittleEndian(acl + at + 2, 2) & mask;
    const std::uint32_t id = LittleEndian(acl + at + 4, 4);
    if ((permissions & AclWrite) == 0) {
      continue;
    }
    if ((tag == AclUser && id != 0 && id != status.st_uid) || (tag == AclGroup && id != 0) ||
        (tag == AclGroupObject && status.st_gid != 0)) {
      return true;
    }
  }
  return false;
}

// Whether anyone but root and the owner may write to it: others, its group
// unless that is root's, or whoever its ACL names.
bool WritableByOthers(const QString& path, const struct stat& status) {
  if ((status.st_mode & S_IWOTH) != 0) {
    return true;
  }
  bool hasAcl = false;
  if (AclGrantsWriteToOthers(path, status, hasAcl)) {
    return true;
  }
  // With an ACL the group bits are its mask; its entries have told.
  return !hasAcl && (status.st_mode & S_IWGRP) != 0 && status.st_gid != 0;
}

}  // namespace

bool IsOwnUnsharedFolder(const QString& folder) {
  struct stat status {};
  return StatOf(folder, status) && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsGuardedFromOthers(const QString& path) {
  struct stat status {};
  return StatOf(path, status) && (status.st_uid == 0 || status.st_uid == ::geteuid()) &&
         !WritableByOthers(path, status);
}

bool IsGuardedFolderChain(const QString& folder) {
  QString at = QDir::cleanPath(QDir(folder).absolutePath());
  if (!IsGuardedFromOthers(at)) {
    return false;
  }
  // Above it, a folder others may write could have this one renamed away
  // and another put in its place, unless it is sticky (only an entry's
  // owner may rename or remove it there).
  while (at != QLatin1String("/") && !at.isEmpty()) {
    at = QFileInfo(at).path();
    struct stat status {};
    if (!StatOf(at, status) || (status.st_uid != 0 && status.st_uid != ::geteuid())) {
      return false;
    }
    if ((status.st_mode & S_ISVTX) == 0 && WritableByOthers(at, status)) {
      return false;
    }
  }
  return true;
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

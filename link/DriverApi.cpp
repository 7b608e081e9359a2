// SPDX-License-Identifier: Apache-2.0
#include "link/DriverApi.h"

#include <memory>
#include <mutex>
#include <tuple>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>

#include "core/PathTrust.h"
#include "messages/Language.h"

TFtdiApi FtdiApi;
TNxUsbApi NxUsbApi;

namespace {

// One named entry point and the table slot it fills.
template <class Table, class Fn>
struct EntryPoint {
  const char* Name;
  Fn Table::*Slot;
};

// Spelled out for compilers that do not deduce an aggregate's arguments.
template <class Table, class Fn>
EntryPoint(const char*, Fn Table::*) -> EntryPoint<Table, Fn>;

// Resolution order of each library's entry points.
constexpr auto FtdiEntryPoints = std::make_tuple(
    EntryPoint{"FT_Close", &TFtdiApi::FT_Close},
    EntryPoint{"FT_ResetDevice", &TFtdiApi::FT_ResetDevice},
    EntryPoint{"FT_Read", &TFtdiApi::FT_Read}, EntryPoint{"FT_Write", &TFtdiApi::FT_Write},
    EntryPoint{"FT_SetTimeouts", &TFtdiApi::FT_SetTimeouts},
    EntryPoint{"FT_GetStatus", &TFtdiApi::FT_GetStatus},
    EntryPoint{"FT_CreateDeviceInfoList", &TFtdiApi::FT_CreateDeviceInfoList},
    EntryPoint{"FT_GetDeviceInfoList", &TFtdiApi::FT_GetDeviceInfoList},
    EntryPoint{"FT_OpenEx", &TFtdiApi::FT_OpenEx});

constexpr auto NxUsbEntryPoints = std::make_tuple(
    EntryPoint{"SV_GetListDevices", &TNxUsbApi::SV_GetListDevices},
    EntryPoint{"SV_OpenDevice", &TNxUsbApi::SV_OpenDevice},
    EntryPoint{"SV_CloseDevice", &TNxUsbApi::SV_CloseDevice},
    EntryPoint{"SV_ReadNotTimeOut", &TNxUsbApi::SV_ReadNotTimeOut},
    EntryPoint{"SV_Write", &TNxUsbApi::SV_Write}, EntryPoint{"SV_Purge", &TNxUsbApi::SV_Purge},
    EntryPoint{"SV_SetTimeouts", &TNxUsbApi::SV_SetTimeouts});

static_assert(std::tuple_size_v<decltype(FtdiEntryPoints)> == 9);
static_assert(std::tuple_size_v<decltype(NxUsbEntryPoints)> == 7);

// Stores the address right away; false when the name does not resolve.
template <class Table, class Fn>
bool ResolveInto(QLibrary& module, Table& table, const EntryPoint<Table, Fn>& entry) {
  table.*entry.Slot = reinterpret_cast<Fn>(module.resolve(entry.Name));
  return table.*entry.Slot != nullptr;
}

// In the listed order, stopping at the first name that does not resolve.
template <class Table, class EntryPoints>
bool ResolveAll(QLibrary& module, Table& table, const EntryPoints& entryPoints) {
  return std::apply(
      [&](const auto&... entry) { return (ResolveInto(module, table, entry) && ...); },
      entryPoints);
}

// The installed program's driver folder, and the one for the libraries the
// machine's administrator adds, relative to its executable's folder; the
// build sets them from the install layout.
#ifndef NXFW_DRIVER_DIR_FROM_BIN
#define NXFW_DRIVER_DIR_FROM_BIN "../lib/nxfwloader"
#endif
#ifndef NXFW_LOCAL_DRIVER_DIR_FROM_BIN
#define NXFW_LOCAL_DRIVER_DIR_FROM_BIN "../local/lib/nxfwloader"
#endif
#ifndef NXFW_UDEV_RULES_FROM_BIN
#define NXFW_UDEV_RULES_FROM_BIN "../lib/udev/rules.d/60-nxfwloader.rules"
#endif

QString BesideExecutable(const char* relative) {
  if (QCoreApplication::instance() == nullptr) {
    return {};
  }
  return QDir::cleanPath(
      QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(relative)));
}

// Library files refused since they were last told.
std::mutex RefusedLock;
QStringList RefusedFiles;

void Refuse(const QString& file) {
  const std::lock_guard<std::mutex> lock(RefusedLock);
  if (!RefusedFiles.contains(file)) {
    RefusedFiles << file;
  }
}

// Code is loaded only from a file that nobody but root or the user running
// the program could have put there or changed: the file, the folder that
// names it, and (through a link) the file it leads to and that one's folder.
// The file that passed is the one loaded, so a link cannot be turned
// elsewhere between the check and the load. Empty when refused.
QString GuardedLibraryFile(const QString& candidate) {
  const QFileInfo named(candidate);
  const QString target = named.canonicalFilePath();
  if (target.isEmpty() || !IsGuardedFolderChain(named.absolutePath()) ||
      !IsGuardedFromOthers(target) || !IsGuardedFolderChain(QFileInfo(target).absolutePath())) {
    return QString();
  }
  return target;
}

// An empty entry is the current folder to the system's search, which the
// bare name reaches at the end: it is checked as that folder.
QStringList LibraryPathFolders() {
  const QString path = qEnvironmentVariable("LD_LIBRARY_PATH");
  if (path.isEmpty()) {
    return {};  // the system's search takes an empty value for none
  }
  QStringList folders;
  for (const QString& entry : path.split(QLatin1Char(':'))) {
    const QString folder = entry.isEmpty() ? QDir::currentPath() : entry;
    if (!folders.contains(folder)) {
      folders << folder;
    }
  }
  return folders;
}

// The executable's own folder first, as the Windows loader searches: QLibrary
// calls dlopen from inside QtCore, where the executable's RUNPATH does not
// apply. Then the folder of the administrator's own additions, which an
// upgrade never touches, before the installed program's own driver folder;
// then the folders of LD_LIBRARY_PATH, each file checked before it is
// loaded, then the bare name, so the system's normal search applies. The
// first library found is the one used, complete or not.
std::unique_ptr<QLibrary> OpenModule(const QString& bareName) {
  QStringList folders;
  if (QCoreApplication::instance() != nullptr) {
    folders << QCoreApplication::applicationDirPath();
    for (const QString& folder : {LocalDriverLibraryFolder(), DriverLibraryFolder()}) {
      if (!folders.contains(folder)) {
        folders << folder;  // an installed copy under /usr/local has one folder for both
      }
    }
  }
  const QStringList searched = LibraryPathFolders();
  folders << searched;
  const QString fileName = DriverLibraryFileName(bareName.toLatin1().constData());
  bool refusedOnSearchPath = false;
  for (const QString& folder : folders) {
    const QString candidate = QDir(folder).filePath(fileName);
    if (!QFileInfo::exists(candidate)) {
      continue;
    }
    const QString guarded = GuardedLibraryFile(candidate);
    if (guarded.isEmpty()) {
      Refuse(candidate);
      refusedOnSearchPath = refusedOnSearchPath || searched.contains(folder);
      continue;
    }
    auto own = std::make_unique<QLibrary>(guarded);
    if (own->load()) {
      return own;
    }
  }
  // The system's search would find the refused file first.
  if (refusedOnSearchPath) {
    return nullptr;
  }
  auto system = std::make_unique<QLibrary>(bareName);
  if (system->load()) {
    return system;
  }
  return nullptr;
}

template <class Table, class EntryPoints>
QLibrary* LoadApi(const QString& bareName, Table& table, const EntryPoints& entryPoints) {
  if (table.Module != nullptr) {
    return table.Module;  // other threads may already be reading the table
  }
  std::unique_ptr<QLibrary> module = OpenModule(bareName);
  if (module == nullptr) {
    return nullptr;
  }
  if (!ResolveAll(*module, table, entryPoints)) {
    module->unload();
    // No address into the released library stays behind.
    table = Table{};
    return nullptr;
  }
  table.Module = module.release();
  return table.Module;
}

template <class Table>
void Unload(Table& table) {
  if (table.Module != nullptr) {
    table.Module->unload();
    delete table.Module;
  }
  table = Table{};
}

}  // namespace

QLibrary* LoadFtdiApi() {
  return LoadApi(QLatin1String(FtdiLibraryName), FtdiApi, FtdiEntryPoints);
}

QLibrary* LoadNxUsbApi() {
  return LoadApi(QLatin1String(NxUsbLibraryName), NxUsbApi, NxUsbEntryPoints);
}

QString DriverLibraryFileName(const char* bareName) {
  return QStringLiteral("lib%1.so").arg(QLatin1String(bareName));
}

QString DriverLibraryFolder() {
  return BesideExecutable(NXFW_DRIVER_DIR_FROM_BIN);
}

QString LocalDriverLibraryFolder() {
  return BesideExecutable(NXFW_LOCAL_DRIVER_DIR_FROM_BIN);
}

QString DriverLibraryTargetFolder() {
  const QString installed = DriverLibraryFolder();
  if (installed.isEmpty()) {
    return installed;
  }
  // An installed copy has the udev rules that are installed with it (the
  // package makes no folder for the vendors' libraries).
  if (QFileInfo(installed).isDir() ||
      QFileInfo::exists(BesideExecutable(NXFW_UDEV_RULES_FROM_BIN))) {
    return LocalDriverLibraryFolder();
  }
  return QCoreApplication::applicationDirPath();
}

std::vector<std::string> TakeDriverLibraryRefusals() {
  QStringList files;
  {
    const std::lock_guard<std::mutex> lock(RefusedLock);
    files.swap(RefusedFiles);
  }
  std::vector<std::string> lines;
  for (const QString& file : files) {
    lines.push_back(FormatMessage(98, file.toStdString()));
  }
  return lines;
}

bool FtdiAvailable() {
  return FtdiApi.Module != nullptr;
}

bool NxUsbAvailable() {
  return NxUsbApi.Module != nullptr;
}

void UnloadDriverApisForTesting() {
  Unload(FtdiApi);
  Unload(NxUsbApi);
}

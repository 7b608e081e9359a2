// SPDX-License-Identifier: Apache-2.0
// Loads both driver libraries as the program does and prints what it got, one
// "key=value" line each, for the loading tests that run it from a folder of
// their own, and how many library files it refused. "--no-app" loads
// without an application object.
#include <link.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QLibrary>

#include "link/DeviceChannel.h"
#include "link/DriverApi.h"

namespace {

// The path of the loaded object with this file name, or "-".
std::string ResidentPath(const char* fileName) {
  struct Search {
    const char* FileName;
    std::string Path = "-";
  } search{fileName};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* search = static_cast<Search*>(data);
        const char* slash = std::strrchr(info->dlpi_name, '/');
        const char* base = slash != nullptr ? slash + 1 : info->dlpi_name;
        if (std::strcmp(base, search->FileName) == 0) {
          search->Path = info->dlpi_name;
          return 1;
        }
        return 0;
      },
      &search);
  return search.Path;
}

const char* LoadResult(QLibrary* module, QLibrary* tableModule, bool available) {
  if (module == nullptr && tableModule == nullptr && !available) {
    return "missing";
  }
  if (module != nullptr && module == tableModule && available) {
    return "loaded";
  }
  return "inconsistent";
}

void Report(const char* name, const char* fileName, const char* result, DriverKind kind) {
  TDevEntry entry("17", 5, kind);
  const bool opened = DeviceOpen(entry);
  DeviceClose(entry);
  std::printf("%s=%s\n%s-resident=%s\n%s-open=%d\n", name, result, name,
              ResidentPath(fileName).c_str(), name, opened ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<QCoreApplication> app;
  if (argc < 2 || std::strcmp(argv[1], "--no-app") != 0) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  QLibrary* ftdi = LoadFtdiApi();
  QLibrary* nxusb = LoadNxUsbApi();
  Report("ftd2xx", "libftd2xx.so", LoadResult(ftdi, FtdiApi.Module, FtdiAvailable()), dkFtdi);
  Report("NXUSB", "libNXUSB.so", LoadResult(nxusb, NxUsbApi.Module, NxUsbAvailable()), dkNxUsb);
  std::printf("refused=%zu\n", TakeDriverLibraryRefusals().size());
  return 0;
}

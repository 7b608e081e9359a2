// SPDX-License-Identifier: Apache-2.0
// The program's command line, as a person types it: arguments apart by zero
// bytes, UTF-8. It runs in a folder of its own with a few image files, so
// that arguments can name files that exist, in any letter case.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

#include "core/CommandLine.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

bool IsImageName(const QString& path) {
  return path.endsWith(QLatin1String(".eraw"), Qt::CaseInsensitive);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const auto folder = std::make_unique<QTemporaryDir>();
  QDir dir(folder->path());
  dir.mkpath(QStringLiteral("sub"));
  for (const char* name : {"fw.eraw", "Mixed.Eraw", "CASE.eraw", "case.eraw", "sub/a.ERAW",
                           "externfirmware.eraw", "-dash.eraw"}) {
    QFile file(dir.filePath(QLatin1String(name)));
    file.open(QIODevice::WriteOnly);
  }
  QDir::setCurrent(dir.path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  QStringList arguments;
  while (!input.Empty()) {
    arguments.append(QString::fromStdString(input.Until(0)));
  }
  const TCommandLineOptions options = ParseCommandLine(arguments);
  if (!options.FirmwareFile.isEmpty()) {
    const QFileInfo file(options.FirmwareFile);
    FUZZ_CHECK(file.isAbsolute());
    FUZZ_CHECK(file.isFile());
    FUZZ_CHECK(IsImageName(options.FirmwareFile));
    FUZZ_CHECK(options.ExternFirmware);
  }
  for (const QString& missing : options.MissingFirmwareFiles) {
    FUZZ_CHECK(IsImageName(missing));
    FUZZ_CHECK(arguments.contains(missing));
  }
  return 0;
}

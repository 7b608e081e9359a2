// SPDX-License-Identifier: Apache-2.0
// The command line of nxfwflash, as a person types it: arguments apart by
// zero bytes, UTF-8, after the program name.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "cli/FlashOptions.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The help and version texts name the program through the application.
  static QCoreApplication application(*argc, *argv);
  QCoreApplication::setApplicationName(QStringLiteral("nxfwflash"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  QStringList arguments{QStringLiteral("nxfwflash")};
  while (!input.Empty()) {
    arguments.append(QString::fromStdString(input.Until(0)));
  }
  const TFlashArguments parsed = ParseFlashArguments(arguments);
  // Options to run, or a text to print: help and version with 0, a usage
  // error with 2.
  FUZZ_CHECK(parsed.Options.has_value() == parsed.Text.isEmpty());
  FUZZ_CHECK(parsed.ExitStatus == 0 || parsed.ExitStatus == 2);
  if (const auto& options = parsed.Options) {
    FUZZ_CHECK(parsed.ExitStatus == 0);
    FUZZ_CHECK(options->Wait >= 0 && options->Count >= 0 && options->TimeoutSeconds >= 0);
    if (options->Command == TFlashCommand::Write) {
      FUZZ_CHECK(options->Serials.isEmpty() == options->All);
    }
  }
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
// fwpack build: an image the loader accepts, from a version text, an optional
// date and a body file.
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareImageBuilder.h"
#include "firmware/FirmwareImageFormat.h"
#include "firmware/FirmwareVersion.h"
#include "tools/fwpack/CommandLine.h"
#include "tools/fwpack/Commands.h"
#include "tools/fwpack/FileIo.h"

namespace {

// Turns a version text, an optional date and a body file into a firmware image on disk. The
// arguments are checked first, then the body is read, the image is built in memory and written,
// and its header is read back for the summary line. Input is checked before the output is touched,
// so a refused version, date or body leaves an earlier output file as it was.
constexpr char Command[] = "build";

// The body limit stands here in digits while RunBuild enforces MaxFirmwareBlockSize, so the two
// must be changed together.
constexpr char Help[] =
    "Usage: fwpack build --version TEXT [--date \"DD.MM.YYYY hh:mm:ss\"] --body FILE -o OUT\n"
    "\n"
    "Writes a firmware image: size word, checksum, version text, the optional\n"
    "date and the body, which is stored unchanged.\n"
    "\n"
    "Options:\n"
    "  --version TEXT   version text: a family tag, '-', major.minor and an optional\n"
    "                   suffix, e.g. \"NXSV-10.71;\"\n"
    "  --date TEXT      compilation date and time, day first, e.g.\n"
    "                   \"08.04.2019 15:26:20\"; without it the image has no date\n"
    "  --body FILE      the firmware body, at most 2097152 (0x200000) bytes\n"
    "  -o, --output F   image file to write\n"
    "  -h, --help       show this text\n";

// Values are stored under the long name, so RunBuild asks for "--output" even when the user typed
// -o.
constexpr TOptionSpec Options[] = {
    {"--version", "", true},  {"--date", "", true},    {"--body", "", true},
    {"--output", "-o", true}, {"--help", "-h", false},
};

}  // namespace

int RunBuild(std::span<const std::string> args) {
  TParsedArgs parsed;
  // Once this returns nothing, the three required options are present, which is why their Get
  // results are dereferenced unchecked below. Only the date may be missing.
  if (const auto exit = ReadCommandArgs(Command, Help, args, Options,
                                        {"--version", "--body", "--output"}, 0, parsed)) {
    return *exit;
  }
  std::string error;

  // Refuse what the loader would refuse, so every image written here loads.
  const std::string versionText = *parsed.Get("--version");
  TFirmwareVersion version;
  // Parse takes a C string and would stop at a zero byte, so text behind one is refused here
  // first.
  if (versionText.size() > FirmwareImageLayout::MaxTextLength ||
      versionText.find('\0') != std::string::npos || !version.Parse(versionText.c_str())) {
    return UsageError(Command, "the loader would not accept the version text '" + versionText +
                                   "'; it must be a family tag, '-' and major.minor, as in "
                                   "'NXSV-10.71;'");
  }
  const std::optional<std::string> dateText = parsed.Get("--date");
  double date = 0;
  // The decoded number serves only as a check; the image gets the text as typed.
  if (dateText && !DecodeFirmwareDate(dateText->c_str(), date)) {
    return UsageError(Command, "'" + *dateText +
                                   "' is not a valid date and time; write it day first as "
                                   "DD.MM.YYYY hh:mm:ss, e.g. '08.04.2019 15:26:20'");
  }

  const std::string bodyPath = *parsed.Get("--body");
  std::vector<std::uint8_t> body;
  if (!ReadWholeFile(bodyPath, MaxFirmwareBlockSize, body, error)) {
    return Failure(Command, "body: " + error);
  }

  std::vector<std::uint8_t> image;
  try {
    image = BuildFirmwareImage(versionText, dateText, body);
  } catch (const std::length_error& e) {
    return Failure(Command, e.what());
  }
  const std::string output = *parsed.Get("--output");
  if (!WriteWholeFile(output, image, error)) {
    return Failure(Command, error);
  }
  // The checksum is taken from the finished image, so the summary shows what was really stored.
  TFirmwareImageHeader header;
  ReadFirmwareImageHeader(image, header);
  fmt::print("{}: {} bytes, checksum 0x{:04X}, version {}, body {} bytes\n", output, image.size(),
             header.StoredChecksum, version.FormatVersion(), body.size());
  return ExitOk;
}

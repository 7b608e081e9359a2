// SPDX-License-Identifier: Apache-2.0
// fwpack info: the header of an image and the loader's verdict on it.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareImageFormat.h"
#include "messages/Language.h"
#include "tools/fwpack/CommandLine.h"
#include "tools/fwpack/Commands.h"
#include "tools/fwpack/FileIo.h"

namespace {

// Shows the header fields of one image file, then runs the loader's parser over it so that the
// exit status tells whether the image would load. RunInfo reads the file once and gives the header
// reader and the parser a copy each. The status of the header read decides how far PrintHeader
// goes and which sentence HeaderProblem writes, and the parser runs only when that status is Ok.
// Fields go to stdout, errors and warnings to stderr.
constexpr char Command[] = "info";

constexpr char Help[] =
    "Usage: fwpack info FILE\n"
    "\n"
    "Shows the header of a firmware image (length, date bit, stored and computed\n"
    "checksum, version, date, body size) and checks it as the loader does.\n"
    "Exits with 1 and says why when the loader would refuse the image.\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this text\n";

constexpr TOptionSpec Options[] = {
    {"--help", "-h", false},
};

// Texts from the image are shown in quotes with control characters escaped,
// so that a broken header cannot garble the terminal.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test. The
    // cast lets them through unescaped, so UTF-8 text stays readable.
    const auto byte = static_cast<unsigned char>(c);
    // Doubling the backslash keeps a literal \x0A in the text distinct from an escaped newline.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\x{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Message(int index) {
  return MessageText(LanguageEnglish, index);
}

void Field(std::string_view name, const std::string& value) {
  // The colon counts towards the 19 columns. "Computed checksum:" takes 18 and leaves one space,
  // so a longer label would touch its value.
  fmt::print("{:<19}{}\n", std::string(name) + ":", value);
}

// Prints only as far as the status allows: the file size alone for TooShort, no checksums for
// SizeMismatch, no texts for ChecksumMismatch or VersionOverrun. DateOverrun still shows the
// version text.
void PrintHeader(const std::vector<std::uint8_t>& file, ImageHeaderStatus status,
                 const TFirmwareImageHeader& h) {
  Field("File size", fmt::format("{} bytes", file.size()));
  if (status == ImageHeaderStatus::TooShort) {
    return;
  }
  Field("Size word", fmt::format("0x{:08X}", h.SizeWord));
  Field("Length (L)", fmt::format("{} bytes", h.Length));
  Field("Date fields", h.DatePresent ? "present (bit 31 set)" : "absent (bit 31 clear)");
  if (status == ImageHeaderStatus::SizeMismatch) {
    return;
  }
  Field("Stored checksum", fmt::format("0x{:04X}", h.StoredChecksum));
  Field("Computed checksum",
        fmt::format("0x{:04X} over the first {} bytes ({})", h.ComputedChecksum, h.ChecksummedBytes,
                    h.ComputedChecksum == h.StoredChecksum ? "match" : "MISMATCH"));
  if (status == ImageHeaderStatus::ChecksumMismatch ||
      status == ImageHeaderStatus::VersionOverrun) {
    return;
  }
  Field("Version text", Quoted(h.VersionText));
  if (h.DateText) {
    Field("Date text", Quoted(*h.DateText));
  }
}

// Puts the loader's own message first and adds the figures behind it, such as the stored and the
// computed checksum, so the user can see how far apart they are.
std::string HeaderProblem(const std::vector<std::uint8_t>& file, ImageHeaderStatus status,
                          const TFirmwareImageHeader& h) {
  const std::string message = Message(ImageHeaderMessage(status));
  switch (status) {
    case ImageHeaderStatus::TooShort:
      return fmt::format("{}: {} bytes are fewer than the {}-byte header", message, file.size(),
                         FirmwareImageLayout::FixedHeaderSize);
    case ImageHeaderStatus::SizeMismatch:
      return fmt::format("{}: the size word gives {} bytes, the file has {}", message, h.Length,
                         file.size());
    case ImageHeaderStatus::ChecksumMismatch:
      return fmt::format("{}: stored 0x{:04X}, computed 0x{:04X}", message, h.StoredChecksum,
                         h.ComputedChecksum);
    case ImageHeaderStatus::VersionOverrun:
      return fmt::format("{}: the version text runs past the end of the file", message);
    case ImageHeaderStatus::DateOverrun:
      return fmt::format("{}: the date fields run past the end of the file", message);
    case ImageHeaderStatus::Ok:
      break;
  }
  return message;
}

}  // namespace

int RunInfo(std::span<const std::string> args) {
  TParsedArgs parsed;
  // A value here means the command is finished, after --help as well as after a usage error.
  // Passing args.size() as the limit leaves the count of file names to the check below, which
  // words none and several differently.
  if (const auto exit = ReadCommandArgs(Command, Help, args, Options, {}, args.size(), parsed)) {
    return *exit;
  }
  if (parsed.Positional.size() != 1) {
    return UsageError(Command, parsed.Positional.empty() ? "name the image file to show"
                                                         : "name exactly one image file");
  }
  const std::string& path = parsed.Positional.front();
  std::string error;
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(path, FirmwareImageLayout::MaxImageLength, file, error)) {
    return Failure(Command, error);
  }

  // The header read and the loader's check each zero the checksum field of
  // their own copy.
  std::vector<std::uint8_t> headerCopy = file;
  TFirmwareImageHeader header;
  const ImageHeaderStatus status = ReadFirmwareImageHeader(headerCopy, header);
  fmt::print("{:<19}{}\n", "Image:", path);
  PrintHeader(file, status, header);
  // stdout may be buffered when redirected while stderr is not. Flushing first keeps the fields
  // ahead of an error message when both go to the same place.
  std::fflush(stdout);
  if (status != ImageHeaderStatus::Ok) {
    return Failure(Command, HeaderProblem(file, status, header));
  }

  std::vector<std::uint8_t> image = file;
  std::vector<std::string> warnings;
  TFirmwareVersion version;
  TFirmwareBlockList blocks;
  bool loaded = false;
  try {
    // Warnings are collected rather than printed at once, so that they follow the version and date
    // fields they concern. They are shown only if the load succeeds.
    loaded = ParseFirmwareImage(image, version, blocks,
                                [&warnings](const std::string& line) { warnings.push_back(line); });
  } catch (const EFirmwareBlockTooBig& e) {
    // The body is whatever follows BodyOffset: a file of 1000 bytes with its body at offset 40 has
    // a body of 960 bytes.
    return Failure(Command,
                   fmt::format("{}: the body has {} bytes, the loader takes at most {}", e.what(),
                               file.size() - header.BodyOffset, MaxFirmwareBlockSize));
  }
  // Header faults have already returned above, so a false result here is reported as a version
  // text that could not be parsed, with that text quoted.
  if (!loaded) {
    return Failure(Command, fmt::format("{}: the version text {} is not understood (expected a "
                                        "family tag, '-' and major.minor, as in 'NXSV-10.71;')",
                                        Message(30), Quoted(header.VersionText)));
  }
  Field("Version", version.FormatVersion());
  Field("Date", version.FormatDate());
  // Taking front() relies on a successful parse having left at least one block in the list.
  Field("Body", fmt::format("{} bytes at offset {}", blocks.front()->Size, header.BodyOffset));
  std::fflush(stdout);
  // A warning does not change the exit status, and on stderr it stays out of the field list.
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "fwpack info: warning: %s (the loader shows the date as unknown)\n",
                 warning.c_str());
  }
  return ExitOk;
}

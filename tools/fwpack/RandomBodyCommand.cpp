// SPDX-License-Identifier: Apache-2.0
// fwpack random-body: a body of pseudo-random bytes that depends only on the
// size and the seed.
#include <cstdio>
#include <vector>

#include "firmware/FirmwareImageFormat.h"
#include "tools/fwpack/CommandLine.h"
#include "tools/fwpack/Commands.h"
#include "tools/fwpack/FileIo.h"
#include "tools/fwpack/SplitMix64.h"

namespace {

// Fills a buffer of the requested size from a seeded generator and writes it to a file.
// RunRandomBody checks both numbers before it allocates anything. Since bytes are taken from the
// generator in order, a shorter body is the beginning of a longer one with the same seed.
constexpr char Command[] = "random-body";

constexpr char Help[] =
    "Usage: fwpack random-body --size N --seed S -o FILE\n"
    "\n"
    "Writes N pseudo-random bytes to FILE. The bytes are the outputs of the\n"
    "splitmix64 generator started from seed S, each 64-bit output stored\n"
    "little-endian, the last one cut to fit; the same N and S give the same\n"
    "bytes on every machine.\n"
    "\n"
    "Options:\n"
    "  --size N         number of bytes (decimal or 0x hexadecimal)\n"
    "  --seed S         64-bit seed (decimal or 0x hexadecimal)\n"
    "  -o, --output F   file to write\n"
    "  -h, --help       show this text\n";

constexpr TOptionSpec Options[] = {
    {"--size", "", true},
    {"--seed", "", true},
    {"--output", "-o", true},
    {"--help", "-h", false},
};

}  // namespace

int RunRandomBody(std::span<const std::string> args) {
  TParsedArgs parsed;
  // The three required options are what make the unchecked dereferences of Get below valid. The
  // limit of 0 refuses positional arguments.
  if (const auto exit = ReadCommandArgs(Command, Help, args, Options,
                                        {"--size", "--seed", "--output"}, 0, parsed)) {
    return *exit;
  }
  std::string error;
  unsigned long long size = 0;
  // The upper bound is tested before the buffer is allocated. Zero is accepted and gives an empty
  // body.
  if (!ParseUnsigned(*parsed.Get("--size"), size) || size > FirmwareImageLayout::MaxImageLength) {
    return UsageError(Command, "--size must be a number from 0 to " +
                                   std::to_string(FirmwareImageLayout::MaxImageLength) + ", not '" +
                                   *parsed.Get("--size") + "'");
  }
  unsigned long long seed = 0;
  if (!ParseUnsigned(*parsed.Get("--seed"), seed)) {
    return UsageError(
        Command, "--seed must be an unsigned 64-bit number, not '" + *parsed.Get("--seed") + "'");
  }

  std::vector<std::uint8_t> body(static_cast<std::size_t>(size));
  TSplitMix64 generator(seed);
  // Each round uses one 64-bit output for up to eight bytes. With a size of 10, the first fills
  // bytes 0 to 7 and the second bytes 8 and 9, its other six being dropped.
  for (std::size_t i = 0; i < body.size(); i += 8) {
    const std::uint64_t word = generator.Next();
    for (std::size_t k = 0; k < 8 && i + k < body.size(); ++k) {
      // Shifting puts the low byte first whatever the byte order of the machine:
      // 0x1122334455667788 starts with 0x88.
      body[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
  }
  if (!WriteWholeFile(*parsed.Get("--output"), body, error)) {
    return Failure(Command, error);
  }
  return ExitOk;
}

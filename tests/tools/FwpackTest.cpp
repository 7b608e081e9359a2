// SPDX-License-Identifier: Apache-2.0
// The image tool as a firmware team uses it: the real executable, real files.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "BuildVersion.h"
#include "firmware/Checksum16.h"
#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareImageBuilder.h"
#include "tests/tools/FwpackRunner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed pattern, 5, 18, 31 and so on, that repeats only after 256 bytes, so shifted or swapped
// bytes show up in a comparison.
Bytes Body(std::size_t size) {
  Bytes body(size);
  for (std::size_t i = 0; i < size; ++i) {
    body[i] = static_cast<std::uint8_t>(i * 13 + 5);
  }
  return body;
}

// Gives each test a temporary folder of its own, which QTemporaryDir removes at the end, so tests
// can reuse file names and run in parallel.
class Fwpack : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a folder.
  void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

  // Only forms the name and creates nothing; tests also use it for files that must not exist.
  std::string Path(const std::string& name) const {
    return Dir.filePath(QString::fromStdString(name)).toStdString();
  }

  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = Path(name);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before fwpack opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }

  // A missing file gives nullopt and an empty file gives empty Bytes; tests that expect no output
  // rely on that difference.
  static std::optional<Bytes> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  QTemporaryDir Dir;
};

TEST_F(Fwpack, BuildThenInfoRoundTrip) {
  const Bytes body = Body(5000);
  const std::string bodyPath = Write("body.bin", body);
  const std::string image = Path("out.eraw");
  const TFwpackRun build = RunFwpack({"build", "--version", "NXSV-10.71;", "--date",
                                      "08.04.2019 15:26:20", "--body", bodyPath, "-o", image});
  ASSERT_EQ(build.ExitCode, 0) << build.Err;

  // The loader takes what the tool wrote.
  std::optional<Bytes> bytes = Read(image);
  ASSERT_TRUE(bytes);
  // 5000 body bytes plus 40 in front: the 8-byte header, 11 characters of version text and 21
  // bytes for the date fields.
  ASSERT_EQ(bytes->size(), 5040u);
  Bytes zeroed = *bytes;
  // Bytes 4 and 5 hold the stored checksum and count as zero while it is computed. The expected
  // value is worked out here from the file, apart from what `info` prints.
  zeroed[4] = zeroed[5] = 0;
  const std::uint16_t checksum = Checksum16(zeroed.data(), 5040);
  TFirmwareVersion version;
  TFirmwareBlockList blocks;
  // An empty error callback is enough here, since the return value already tells whether the image
  // was accepted.
  ASSERT_TRUE(ParseFirmwareImage(*bytes, version, blocks, {}));
  EXPECT_EQ(version.FormatVersion(), "NXSV-10.71;");
  // The date was given with dots and comes back with dashes, so it was decoded and not just
  // copied.
  EXPECT_EQ(version.FormatDate(), "08-04-2019 15:26:20");
  EXPECT_EQ(blocks.at(0)->Data, body);

  const TFwpackRun info = RunFwpack({"info", image});
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  // A good image must not cause a warning, so standard error has to be empty too.
  EXPECT_EQ(info.Err, "");
  const auto fields = InfoFields(info.Out);
  EXPECT_EQ(fields.at("Length (L)"), "5040 bytes");
  EXPECT_EQ(fields.at("Date fields"), "present (bit 31 set)");
  EXPECT_EQ(fields.at("Stored checksum"), fmt::format("0x{:04X}", checksum));
  EXPECT_EQ(fields.at("Computed checksum"),
            fmt::format("0x{:04X} over the first 5040 bytes (match)", checksum));
  EXPECT_EQ(fields.at("Version text"), "\"NXSV-10.71;\"");
  EXPECT_EQ(fields.at("Version"), "NXSV-10.71;");
  EXPECT_EQ(fields.at("Date"), "08-04-2019 15:26:20");
  EXPECT_EQ(fields.at("Body"), "5000 bytes at offset 40");
}

TEST_F(Fwpack, BuildWithoutDate) {
  const std::string image = Path("nodate.eraw");
  // Also covers the --name=value spelling and the long form of -o.
  ASSERT_EQ(RunFwpack({"build", "--version=NXSV-2.05 beta", "--body", Write("b", Body(7)),
                       "--output", image})
                .ExitCode,
            0);
  const TFwpackRun info = RunFwpack({"info", image});
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  const auto fields = InfoFields(info.Out);
  EXPECT_EQ(fields.at("Date fields"), "absent (bit 31 clear)");
  EXPECT_EQ(fields.at("Date"), "unknown");
  // Without date fields the "Date text" line is left out altogether, while "Date" still appears as
  // "unknown".
  EXPECT_EQ(fields.count("Date text"), 0u);
  // The loader's form of the version drops the space that the stored text has.
  EXPECT_EQ(fields.at("Version"), "NXSV-2.05beta");
  // With no date the body follows the version text directly: 8 header bytes + 14 characters = 22.
  EXPECT_EQ(fields.at("Body"), "7 bytes at offset 22");
}

// The upper edge of the size limit: exactly MaxFirmwareBlockSize bytes pass. The BodyTooBig cases
// use one byte more and must fail.
TEST_F(Fwpack, BuildsTheLargestBodyTheLoaderTakes) {
  const std::string image = Path("max.eraw");
  const TFwpackRun build =
      RunFwpack({"build", "--version", "NXSV-1.0", "--body",
                 Write("max.bin", Bytes(MaxFirmwareBlockSize, 0xFF)), "-o", image});
  ASSERT_EQ(build.ExitCode, 0) << build.Err;
  EXPECT_EQ(RunFwpack({"info", image}).ExitCode, 0);
}

// Images the loader refuses, and what `info` says about each.
struct TBadImageCase {
  // Becomes the last part of the test's name, so it must be unique in the list and consist of
  // letters, digits or underscores.
  const char* Name;
  // A function, so that the image is built when its test runs and not when the tests are
  // registered.
  std::function<Bytes()> Make;
  // The start of the text expected right after "fwpack info: error: "; what follows it in the
  // output is not compared.
  const char* Message;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of the struct. It
// prints the case name instead of the raw bytes of the object.
void PrintTo(const TBadImageCase& c, std::ostream* os) {
  *os << c.Name;
}

// 340 bytes in all: 40 in front of the body and 300 of body. The cases below damage a copy of it.
Bytes GoodImage() {
  return BuildFirmwareImage("NXSV-10.71;", "08.04.2019 15:26:20", Body(300));
}

// Inherits the fixture for its folder and adds the case as the parameter.
class FwpackInfoBadImage : public Fwpack, public testing::WithParamInterface<TBadImageCase> {};

TEST_P(FwpackInfoBadImage, ExitsWithOneAndSaysWhy) {
  const TFwpackRun info = RunFwpack({"info", Write("bad.eraw", GetParam().Make())});
  EXPECT_EQ(info.ExitCode, 1);
  EXPECT_NE(info.Err.find(std::string("fwpack info: error: ") + GetParam().Message),
            std::string::npos)
      << info.Err;
}

// The lambda at the end names each test after its case, as in
// Fwpack/FwpackInfoBadImage.ExitsWithOneAndSaysWhy/Truncated.
INSTANTIATE_TEST_SUITE_P(
    Fwpack, FwpackInfoBadImage,
    testing::Values(
        TBadImageCase{"ChangedBodyByte",
                      [] {
                        Bytes b = GoodImage();
                        // Offset 200 is inside the body, which starts at 40, so the size and the
                        // text fields stay valid and only the checksum can give the change away.
                        b[200] ^= 1;
                        return b;
                      },
                      "Firmware CRC error: stored 0x"},
        TBadImageCase{"Truncated",
                      [] {
                        Bytes b = GoodImage();
                        // The size word still says 340 while the file now has 339 bytes.
                        b.pop_back();
                        return b;
                      },
                      "Wrong firmware size: the size word gives 340 bytes, the file has 339"},
        TBadImageCase{"Empty", [] { return Bytes{}; },
                      "Wrong firmware size: 0 bytes are fewer than the 8-byte header"},
        TBadImageCase{"ShorterThanHeader", [] { return Bytes{7, 0, 0, 0, 0, 0, 0}; },
                      "Wrong firmware size: 7 bytes are fewer than the 8-byte header"},
        TBadImageCase{"VersionOverrun",
                      [] {
                        Bytes b = BuildFirmwareImage("NXSV-1.0", std::nullopt, {});
                        // Byte 6 is the length of the version text. The text has 8 characters and
                        // nothing follows it, so a length of 9 reaches one byte past the end.
                        b[6] = 9;
                        // The checksum is stored again after the edit, so the length is the only
                        // thing wrong with the image.
                        StoreFirmwareImageChecksum(b);
                        return b;
                      },
                      "Wrong firmware size: the version text runs past the end of the file"},
        TBadImageCase{"DateOverrun",
                      [] {
                        Bytes b = BuildFirmwareImage("NXSV-1.0", "1.1.2000 0:0:0", {});
                        // Offset 16, after 8 header bytes and 8 characters of version, is where
                        // the date fields start. The date text has 14 characters and there is no
                        // body, so 15 runs past the end.
                        b[16] = 15;
                        StoreFirmwareImageChecksum(b);
                        return b;
                      },
                      "Wrong firmware size: the date fields run past the end of the file"},
        TBadImageCase{"VersionNotUnderstood",
                      [] { return BuildFirmwareImage("release 7\x1b[2J", std::nullopt, Body(4)); },
                      "Firmware loading error: the version text \"release 7\\x1B[2J\" is not "
                      "understood"},
        TBadImageCase{"BodyTooBig",
                      [] {
                        // The builder itself accepts a body one byte over the limit; the refusal
                        // must come from `info`.
                        return BuildFirmwareImage("NXSV-1.0", std::nullopt,
                                                  Bytes(MaxFirmwareBlockSize + 1));
                      },
                      "Firmware block size is too big: the body has 2097153 bytes"}),
    [](const testing::TestParamInfo<TBadImageCase>& info) { return info.param.Name; });

// The fields are still printed when the checksum fails, so a user can compare both values although
// the exit code is 1.
TEST_F(Fwpack, InfoShowsBothChecksumsOfACorruptedImage) {
  Bytes image = GoodImage();
  image[100] ^= 0x10;
  const TFwpackRun info = RunFwpack({"info", Write("bad.eraw", image)});
  EXPECT_EQ(info.ExitCode, 1);
  const auto fields = InfoFields(info.Out);
  EXPECT_NE(fields.at("Computed checksum").find("MISMATCH"), std::string::npos);
  EXPECT_NE(fields.at("Stored checksum"), fields.at("Computed checksum").substr(0, 6));
}

TEST_F(Fwpack, InfoWarnsAboutAnUnreadableDateButAccepts) {
  // 31 February cannot be decoded, yet the library builder stores the text as given. The build
  // command refuses the same date with exit code 2, so this image has to be made without the tool.
  const TFwpackRun info = RunFwpack(
      {"info", Write("d.eraw", BuildFirmwareImage("NXSV-1.0", "31.02.2019 10:00:00", {}))});
  EXPECT_EQ(info.ExitCode, 0);
  EXPECT_NE(info.Err.find("warning: Compilation time decoding error"), std::string::npos);
  EXPECT_EQ(InfoFields(info.Out).at("Date"), "unknown");
}

// Names such as "b" and "x" in the arguments are never created as files: these command lines must
// be refused before any file matters.
struct TUsageCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Message;
};

void PrintTo(const TUsageCase& c, std::ostream* os) {
  *os << c.Name;
}

class FwpackUsage : public Fwpack, public testing::WithParamInterface<TUsageCase> {};

// Exit code 2 stands for a wrong command line, 1 for a file or image that fails. Standard output
// must stay empty, so a script never takes an error text for a result.
TEST_P(FwpackUsage, ExitsWithTwoAndNamesTheFault) {
  const TFwpackRun run = RunFwpack(GetParam().Args);
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find(GetParam().Message), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
}

// Some cases also fix the order of the checks: RepeatedOption has no --body either, but the
// repetition is what gets reported. The seed in SeedTooLarge is 2 to the power 64, one more than
// 64 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Fwpack, FwpackUsage,
    testing::Values(
        TUsageCase{"NoCommand", {}, "Usage: fwpack <command>"},
        TUsageCase{"UnknownCommand", {"pack"}, "fwpack: unknown command 'pack'"},
        TUsageCase{"UnknownOption", {"build", "--foo"}, "fwpack build: unknown option '--foo'"},
        TUsageCase{"MissingValue", {"build", "--version"}, "option '--version' needs a value"},
        TUsageCase{"MissingBody",
                   {"build", "--version", "NXSV-1.0", "-o", "x"},
                   "option '--body' is required"},
        TUsageCase{"RepeatedOption",
                   {"build", "--version", "A-1.0", "--version", "B-1.0"},
                   "option '--version' is given more than once"},
        TUsageCase{"FlagWithValue", {"info", "--help=yes"}, "option '--help' takes no value"},
        TUsageCase{"VersionTheLoaderRefuses",
                   {"build", "--version", "1.0", "--body", "b", "-o", "x"},
                   "the loader would not accept the version text '1.0'"},
        TUsageCase{"InvalidDate",
                   {"build", "--version", "NXSV-1.0", "--date", "31.02.2019 10:00:00", "--body",
                    "b", "-o", "x"},
                   "'31.02.2019 10:00:00' is not a valid date and time"},
        TUsageCase{
            "DateWithoutTime",
            {"build", "--version", "NXSV-1.0", "--date", "08.04.2019", "--body", "b", "-o", "x"},
            "is not a valid date and time"},
        TUsageCase{"StrayArgument", {"build", "extra"}, "unexpected argument 'extra'"},
        TUsageCase{"InfoWithoutFile", {"info"}, "name the image file to show"},
        TUsageCase{"InfoWithTwoFiles", {"info", "a", "b"}, "name exactly one image file"},
        TUsageCase{"SizeNotANumber",
                   {"random-body", "--size", "12k", "--seed", "1", "-o", "x"},
                   "--size must be a number"},
        TUsageCase{"SeedTooLarge",
                   {"random-body", "--size", "1", "--seed", "0x10000000000000000", "-o", "x"},
                   "--seed must be an unsigned 64-bit number"}),
    [](const testing::TestParamInfo<TUsageCase>& info) { return info.param.Name; });

TEST_F(Fwpack, MissingBodyFileFailsAndWritesNothing) {
  const std::string image = Path("none.eraw");
  const TFwpackRun run =
      RunFwpack({"build", "--version", "NXSV-1.0", "--body", Path("absent.bin"), "-o", image});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("cannot open '" + Path("absent.bin") + "'"), std::string::npos) << run.Err;
  // The failed build must not leave even an empty image behind, for which Read would return a
  // value.
  EXPECT_FALSE(Read(image));
}

TEST_F(Fwpack, BodyTooBigFailsAndKeepsTheOldImage) {
  // These three bytes take the place of an earlier image; the tool must not truncate the output
  // before it has accepted the body.
  const std::string image = Write("old.eraw", {1, 2, 3});
  const TFwpackRun run =
      RunFwpack({"build", "--version", "NXSV-1.0", "--body",
                 Write("big.bin", Bytes(MaxFirmwareBlockSize + 1)), "-o", image});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("has more than 2097152 bytes"), std::string::npos) << run.Err;
  // The parentheses are needed because the macro would otherwise split its arguments at the commas
  // inside the braces.
  EXPECT_EQ(Read(image), (Bytes{1, 2, 3}));
}

TEST_F(Fwpack, UnwritableOutputFails) {
  // The parent folder does not exist, so creating the file fails even for a user whom file
  // permissions do not stop.
  const TFwpackRun run = RunFwpack({"build", "--version", "NXSV-1.0", "--body",
                                    Write("b.bin", Body(3)), "-o", Path("no/such/dir/x.eraw")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("cannot create"), std::string::npos) << run.Err;
}

TEST_F(Fwpack, InfoOfUnreadableFilesFails) {
  // The empty name gives the path of the folder itself, so the loop covers a missing file and
  // something that is not a regular file.
  for (const std::string& path : {Path("absent.eraw"), Path("")}) {
    const TFwpackRun run = RunFwpack({"info", path});
    EXPECT_EQ(run.ExitCode, 1) << path;
    EXPECT_NE(run.Err.find("fwpack info: error: cannot"), std::string::npos) << run.Err;
  }
}

TEST_F(Fwpack, HelpForEveryCommand) {
  const TFwpackRun top = RunFwpack({"--help"});
  EXPECT_EQ(top.ExitCode, 0);
  for (const char* command : {"build", "info", "random-body"}) {
    // Two spaces before the name and one after it match the command's entry in the list, not just
    // a mention of the word.
    EXPECT_NE(top.Out.find(std::string("  ") + command + " "), std::string::npos) << command;
    const TFwpackRun help = RunFwpack({command, "--help"});
    EXPECT_EQ(help.ExitCode, 0) << command;
    EXPECT_NE(help.Out.find(std::string("Usage: fwpack ") + command), std::string::npos)
        << help.Out;
  }
}

// As nxfwflash and nxfwloader print theirs: the name and the version, alone
// on standard output.
TEST_F(Fwpack, PrintsItsVersion) {
  for (const char* spelling : {"--version", "version"}) {
    const TFwpackRun run = RunFwpack({spelling});
    EXPECT_EQ(run.ExitCode, 0) << spelling;
    // The version macro is a string literal joined at compile time; the whole output is compared,
    // including the single line end.
    EXPECT_EQ(run.Out, "fwpack " NXFW_VERSION_LINE "\n") << spelling;
    EXPECT_EQ(run.Err, "") << spelling;
  }
}

// Pins the generator to known values, so a given seed keeps producing the same test bodies on any
// machine.
TEST_F(Fwpack, RandomBodyIsSplitMix64LittleEndian) {
  const std::string path = Path("r.bin");
  ASSERT_EQ(RunFwpack({"random-body", "--size", "20", "--seed", "1234567", "-o", path}).ExitCode,
            0);
  // The first outputs of splitmix64 from seed 1234567, as published with it.
  Bytes expected;
  for (const std::uint64_t word :
       {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull}) {
    for (int i = 0; i < 8; ++i) {
      // The lowest byte of each 64-bit word goes first, whatever the byte order of the host.
      expected.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
  }
  // Three words give 24 bytes. A size of 20 is no multiple of 8, so the last word has to be cut to
  // its low 4 bytes.
  expected.resize(20);
  EXPECT_EQ(Read(path), expected);
}

TEST_F(Fwpack, RandomBodyDependsOnlyOnSizeAndSeed) {
  // Uses EXPECT because ASSERT returns without a value and so cannot stand in a lambda that
  // returns one. A file that is missing counts as empty.
  const auto make = [this](const std::string& name, const char* size, const char* seed) {
    const std::string path = Path(name);
    EXPECT_EQ(RunFwpack({"random-body", "--size", size, "--seed", seed, "-o", path}).ExitCode, 0);
    return Read(path).value_or(Bytes{});
  };
  // 0x1000 is 4096, so the next call asks for the same size and seed with the number bases swapped
  // and must give equal bytes.
  const Bytes a = make("a", "0x1000", "7");
  EXPECT_EQ(a.size(), 4096u);
  EXPECT_EQ(make("b", "4096", "0x7"), a);
  EXPECT_NE(make("c", "4096", "8"), a);
  // A size of 0 is allowed and must succeed with an empty body.
  EXPECT_EQ(make("d", "0", "7"), Bytes{});
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// Replies that reach the host in pieces, as a USB serial converter hands them
// over: at each run-out of its latency timer (1 ms once the kernel driver has
// granted low latency, the chip's own 16 ms behind the FTDI library), in
// packets of at most 62 bytes, from a device whose line to the chip has a
// rate of its own, or in pieces of the device's own making. Identification
// and whole updates come out byte-exact over both links.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <map>

#include "tests/cli/FlashProgramFixture.h"

namespace {

constexpr std::uint32_t FirstStartE = 0xA000;  // processor 0x26013F37

// Longer than one USB packet in an info reply (14-byte header, the text, its zero).
const std::string LongLoader =
    "NXBL-1.05" + std::string("buildlineAsevenaloadertextofmorethanoneUSBpacketofsixtytwobytes");

struct TPiecesCase {
  const char* Name;
  bool Kernel;  // else the FTDI library
  std::vector<std::string> Plug;
  const char* Mode;
};

class ReplyPieces : public TFlashProgramTest, public ::testing::WithParamInterface<TPiecesCase> {
 protected:
  ReplyPieces() : TFlashProgramTest(true) {}

  bool PlugCase(const std::string& serial, const TPiecesCase& c) {
    std::vector<std::string> options{"--serial", serial, "--mode", c.Mode};
    if (c.Kernel) {
      options.insert(options.end(), {"--driver", "kernel"});
    }
    options.insert(options.end(), c.Plug.begin(), c.Plug.end());
    return Bus.plug(options);
  }

  static QString Expected(const TPiecesCase& c, const char* option, const char* otherwise) {
    for (std::size_t i = 0; i + 1 < c.Plug.size(); ++i) {
      if (c.Plug[i] == option) {
        return QString::fromStdString(c.Plug[i + 1]);
      }
    }
    return QLatin1String(otherwise);
  }
};

TEST_P(ReplyPieces, IdentifyTheDeviceAndUpdateItByteForByte) {
  const TPiecesCase& c = GetParam();
  ASSERT_TRUE(PlugCase("P100", c));
  const TFlashRun list = Run({QStringLiteral("list"), QStringLiteral("--json")});
  ASSERT_EQ(list.ExitStatus, 0) << list.Err.toStdString();
  QJsonObject device;
  for (const QJsonObject& line : OfType(JsonLines(list.Out), "device")) {
    if (line["serial"].toString() == QLatin1String("P100")) {
      device = line;
    }
  }
  ASSERT_FALSE(device.isEmpty()) << list.Out.toStdString() << list.Err.toStdString();
  EXPECT_EQ(device["library"].toString(), c.Kernel ? "serial" : "ftdi");
  EXPECT_EQ(device["mode"].toString(), QLatin1String(c.Mode));
  EXPECT_EQ(device["firmware"].toString(), Expected(c, "--firmware", "NXSV-10.70"));
  if (std::string(c.Mode) == "bootloader") {
    EXPECT_EQ(device["bootloader"].toString(), Expected(c, "--loader", "NXBL-1.05"));
    EXPECT_EQ(device["processor"].toString(), "0x26013f37");
  }
  if (std::string(c.Mode) != "bootloader") {
    return;  // identification is the point; an update starts in bootloader mode
  }

  const QString image = WriteImage("NXSV-10.80", 1, 0x5A);
  const TFlashRun run = Run({QStringLiteral("write"), image, QStringLiteral("--serial"),
                             QStringLiteral("P100"), QStringLiteral("--json")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Out.toStdString() << run.Err.toStdString();
  EXPECT_TRUE(ResultOf(JsonLines(run.Out), QStringLiteral("P100"))["ok"].toBool());
  EXPECT_TRUE(HoldsImage("P100", FirstStartE));
  EXPECT_EQ(Bus.deviceInfo("P100")["last-finish"], "success");
}

INSTANTIATE_TEST_SUITE_P(
    Links, ReplyPieces,
    ::testing::Values(
        TPiecesCase{"KernelLowLatency", true, {}, "bootloader"},
        TPiecesCase{"KernelAt115200Baud", true, {"--baud", "115200"}, "bootloader"},
        TPiecesCase{"KernelLongReply", true, {"--loader", LongLoader}, "bootloader"},
        TPiecesCase{"KernelDevicePieces2MsApart", true, {"--fault", "split=6:2"}, "bootloader"},
        TPiecesCase{"KernelFirmwareModeLongText",
                    true,
                    {"--firmware", "NXSV-10.70" + std::string(70, 'f'), "--baud", "115200"},
                    "firmware"},
        // The driver refuses low latency: the chip keeps its own 16 ms.
        TPiecesCase{"KernelChipTimer", true, {"--fault", "no-low-latency"}, "bootloader"},
        TPiecesCase{"KernelChipTimerLongReply",
                    true,
                    {"--fault", "no-low-latency", "--loader", LongLoader, "--baud", "115200"},
                    "bootloader"},
        TPiecesCase{"LibraryChipTimer", false, {}, "bootloader"},
        TPiecesCase{"LibraryAt115200Baud", false, {"--baud", "115200"}, "bootloader"},
        TPiecesCase{"LibraryLongReply", false, {"--loader", LongLoader}, "bootloader"},
        TPiecesCase{"LibraryDevicePieces2MsApart", false, {"--fault", "split=6:2"}, "bootloader"},
        TPiecesCase{"LibraryFirmwareModeLongText",
                    false,
                    {"--firmware", "NXSV-10.70" + std::string(70, 'f'), "--baud", "115200"},
                    "firmware"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

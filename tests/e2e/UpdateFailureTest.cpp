// SPDX-License-Identifier: Apache-2.0
// Failed updates through the window: what the panel and the log say for a
// locked device, an incompatible image, a sector that cannot be written and
// a device that cannot be opened; the entry stays, ready for another try.
#include <QLabel>
#include <QPushButton>

#include "UpdateTestSupport.h"
#include "app/EventLog.h"
#include "protocol/LoaderPacket.h"
#include "protocol/WriteProcess.h"

namespace {

struct TFailureCase {
  const char* Name;
  std::vector<std::string> Faults;  // set once the device is adopted
  const char* ImageVersion;
  std::int32_t Code;
  int PanelMessage;  // 18, 19, or 20 filled with the code
  int LogMessage;    // 21, 22, or 23 filled with elapsed, code, last response
  std::uint32_t LastResponse;
  int RedLine;  // a red line of the thread before the result; 0: none
  bool FlashUntouched;
};

void PrintTo(const TFailureCase& c, std::ostream* out) {
  *out << c.Name;
}

class UpdateFailure : public TUpdateTest, public ::testing::WithParamInterface<TFailureCase> {
 protected:
  std::string PanelText(const TFailureCase& c) {
    return c.PanelMessage == 20 ? FormatMessage(20, c.Code) : Message(c.PanelMessage);
  }
  QRegularExpression LogPattern(const TFailureCase& c) {
    return c.LogMessage == 23 ? Timed(23, c.Code, c.LastResponse) : Exactly(Message(c.LogMessage));
  }
  QRegularExpression RedLinePattern(const TFailureCase& c) {
    switch (c.RedLine) {
      case 52:
        return Exactly(Message(52));
      case 60:
        return Timed(60, 10);
      case 65:  // the reply as read: length, header length, code, index, echo
        return Timed(65, 10, 14, 14, static_cast<int>(lrDone), 10, 0xA000 + 0x200);
      default:
        return {};
    }
  }
};

TEST_P(UpdateFailure, ThePanelAndTheLogSayWhyAndTheButtonComesBack) {
  const TFailureCase& c = GetParam();
  const auto body = Body(2, -1, 0, 0x61);
  StartExternal(WriteImage(QStringLiteral("fw.eraw"), c.ImageVersion, body));
  ASSERT_TRUE(WaitForScans());
  ASSERT_TRUE(PlugAndAdopt("1701"));
  ASSERT_TRUE(Bus.setFaults("1701", c.Faults));
  const auto before = Flash("1701");
  const int first = static_cast<int>(Log().size());

  ClickUpdate(1701);
  ASSERT_TRUE(WaitForUpdates());

  EXPECT_EQ(Results(1701), std::vector<std::int32_t>{c.Code});
  EXPECT_EQ(Panel(1701)->StatusLabel->text().toStdString(), PanelText(c));
  EXPECT_EQ(StatusColour(1701), Red);
  EXPECT_TRUE(Panel(1701)->UpdateButton->isEnabled());
  const int result = FindLine(1701, LogPattern(c), first);
  ASSERT_NE(result, -1) << Log().mid(first).join('\n').toStdString();
  EXPECT_EQ(result + 1, static_cast<int>(Log().size())) << "the result is the last line";
  EXPECT_EQ(LineColour(result), Red);
  EXPECT_EQ(FindLine(1701, Timed(25), first), -1);
  if (c.RedLine != 0) {
    const int red = FindLine(1701, RedLinePattern(c), first);
    EXPECT_NE(red, -1) << "message " << c.RedLine;
    EXPECT_LT(red, result);
    EXPECT_EQ(LineColour(red), Red);
  }
  if (c.Code == TWriteThread::rcNotCompatible) {
    EXPECT_EQ(FindLine(1701, Exactly(FormatMessage(51, 10, 11)), first), -1)
        << "no device exchange";
  }
  if (c.FlashUntouched) {
    EXPECT_TRUE(Flash("1701") == before) << "the flash was changed";
  }
  EXPECT_EQ(Bus.deviceInfo("1701")["open"], "no");
}

INSTANTIATE_TEST_SUITE_P(
    UpdateTest, UpdateFailure,
    ::testing::Values(
        TFailureCase{"Locked",
                     {"locked"},
                     "NXSV-10.80",
                     TWriteThread::rcEraseFailed,
                     18,
                     21,
                     lrLocked,
                     60,
                     true},
        TFailureCase{
            "Incompatible", {}, "NXSV-8.00", TWriteThread::rcNotCompatible, 19, 22, 0, 0, true},
        TFailureCase{"WrongAddressEcho",
                     {"wrong-address@2"},
                     "NXSV-10.80",
                     TWriteThread::rcWriteFailed,
                     20,
                     23,
                     lrDone,
                     65,
                     false},
        TFailureCase{"OpenRefused",
                     {"open-refused"},
                     "NXSV-10.80",
                     TWriteThread::rcOpenFailed,
                     20,
                     23,
                     0,
                     52,
                     true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

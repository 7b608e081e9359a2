// SPDX-License-Identifier: Apache-2.0
// The line a connecting device gets: its last update's time, station,
// version and outcome, or that none is recorded; in both languages.
#include <gtest/gtest.h>

#include "RecordSamples.h"
#include "history/LastUpdateLine.h"
#include "messages/Language.h"

namespace {

// Checks the wording of LastUpdateLine, one row per outcome, in English and Russian. Each row
// makes its record when its test runs; the test switches the global language, compares the whole
// line and puts the language back. Because the whole text is compared, a change to the sample
// record or to a message shows up here.
struct TLineCase {
  const char* Name;
  // An empty optional stands for a device with no recorded update.
  std::function<std::optional<TUpdateRecord>()> Record;
  int Language;
  const char* Expected;
};

void PrintTo(const TLineCase& c, std::ostream* out) {
  *out << c.Name;
}

class LastUpdate : public ::testing::TestWithParam<TLineCase> {};

TEST_P(LastUpdate, ReadsAsTheUserSeesIt) {
  // Restored at the end so that later tests see the language they expect. EXPECT_EQ carries on
  // after a mismatch, so the restoring line is still reached; ASSERT_EQ would return before it.
  const int saved = CurrentLanguage;
  CurrentLanguage = GetParam().Language;
  EXPECT_EQ(LastUpdateLine(GetParam().Record()), GetParam().Expected);
  CurrentLanguage = saved;
}

std::optional<TUpdateRecord> Ended(std::int32_t code, TUpdateStop stop) {
  TUpdateRecord record = SampleRecord(QStringLiteral("1"), 0, code);
  // The reason for stopping outranks the code in the line: code 5 without a reason reads "error
  // 5", while code 11 with Close reads "the program was closed" and shows no number.
  record.StoppedBy = stop;
  return record;
}

INSTANTIATE_TEST_SUITE_P(
    LastUpdate, LastUpdate,
    ::testing::Values(
        TLineCase{"None", [] { return std::optional<TUpdateRecord>(); }, LanguageEnglish,
                  "No firmware update of this device is recorded"},
        TLineCase{"Succeeded", [] { return Ended(0, TUpdateStop::None); }, LanguageEnglish,
                  "Last update 2024-05-01 10:00 UTC at station bench-1: firmware NXSV-10.80, "
                  "completed successfully"},
        TLineCase{"Failed", [] { return Ended(5, TUpdateStop::None); }, LanguageEnglish,
                  "Last update 2024-05-01 10:00 UTC at station bench-1: firmware NXSV-10.80, "
                  "error 5, last response code of the device 138"},
        TLineCase{"Closed", [] { return Ended(11, TUpdateStop::Close); }, LanguageEnglish,
                  "Last update 2024-05-01 10:00 UTC at station bench-1: firmware NXSV-10.80, "
                  "stopped: the program was closed"},
        TLineCase{"Unplugged", [] { return Ended(6, TUpdateStop::Unplug); }, LanguageEnglish,
                  "Last update 2024-05-01 10:00 UTC at station bench-1: firmware NXSV-10.80, "
                  "stopped: the device was disconnected"},
        TLineCase{"NoneInRussian", [] { return std::optional<TUpdateRecord>(); }, LanguageRussian,
                  "Обновлений прошивки этого прибора не записано"},
        TLineCase{"FailedInRussian", [] { return Ended(5, TUpdateStop::None); }, LanguageRussian,
                  "Последнее обновление 2024-05-01 10:00 UTC на станции bench-1: прошивка "
                  "NXSV-10.80, ошибка 5, последний код ответа прибора 138"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "FlashProgramFixture.h"

// Picks lines out of the program's JSON output: OfType keeps the order of printing, and ResultOf
// gives the first "result" line of a serial, or an empty object, whose "ok" also reads as false.
std::vector<QJsonObject> TFlashProgramTest::OfType(const std::vector<QJsonObject>& lines,
                                                   const char* type) {
  std::vector<QJsonObject> found;
  for (const QJsonObject& line : lines) {
    if (line.value(QStringLiteral("type")).toString() == QLatin1String(type)) {
      found.push_back(line);
    }
  }
  return found;
}

QJsonObject TFlashProgramTest::ResultOf(const std::vector<QJsonObject>& lines,
                                        const QString& serial) {
  for (const QJsonObject& result : OfType(lines, "result")) {
    if (result.value(QStringLiteral("serial")).toString() == serial) {
      return result;
    }
  }
  return {};
}

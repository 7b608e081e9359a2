// SPDX-License-Identifier: Apache-2.0
#include "history/LastUpdateLine.h"

#include "messages/Language.h"

namespace {

// Picks the outcome's text and sets it into the line as the last argument. A stop by Close or
// Unplug outranks the result code, and the code and last response are quoted only for a failure.
// With no record a text of its own replaces the whole line.
std::string Outcome(const TUpdateRecord& record) {
  switch (record.StoppedBy) {
    case TUpdateStop::Close:
      return MessageText(CurrentLanguage, 82);
    case TUpdateStop::Unplug:
      return MessageText(CurrentLanguage, 83);
    case TUpdateStop::None:
      break;
  }
  if (record.Succeeded()) {
    return MessageText(CurrentLanguage, 80);
  }
  return FormatMessage(81, record.ResultCode, record.LastResponse);
}

}  // namespace

std::string LastUpdateLine(const std::optional<TUpdateRecord>& last) {
  if (!last) {
    return MessageText(CurrentLanguage, 84);
  }
  // An invalid end time costs only the time: "?" stands in, and the rest is still shown.
  const QString when = last->EndedAt.isValid()
                           ? last->EndedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                           : QStringLiteral("?");
  return FormatMessage(79, when.toStdString(), last->Station.toStdString(),
                       last->ImageVersion.toStdString(), Outcome(*last));
}

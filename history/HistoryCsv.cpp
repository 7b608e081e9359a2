// SPDX-License-Identifier: Apache-2.0
#include "history/HistoryCsv.h"

#include "core/PrintableText.h"
#include "history/HistoryFields.h"

QString HistoryCsvCell(const QJsonValue& value) {
  if (value.isBool()) {
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  }
  // Numbers return before the formula check: -5 stays -5, while the text "-5" gets an apostrophe.
  if (value.isDouble()) {
    return QString::number(value.toInteger());
  }
  QString text = PrintableText(value.toString());
  // Must come before the quoting, which would hide the first character: =A1,B1 becomes '=A1,B1 and
  // then "'=A1,B1".
  if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front())) {
    text.prepend(QLatin1Char('\''));
  }
  if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))) {
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    text = QLatin1Char('"') + text + QLatin1Char('"');
  }
  return text;
}

void WriteHistoryCsv(const std::vector<TUpdateRecord>& records, QTextStream& out) {
  WriteCsvRows(HistoryFields(), records, out);
}

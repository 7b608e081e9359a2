// SPDX-License-Identifier: Apache-2.0
#include "core/PrintableText.h"

#include <QChar>
#include <QList>

namespace {

bool Hidden(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

QString Escaped(char32_t c) {
  if (c <= 0xFF) {
    return QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
  }
  if (c <= 0xFFFF) {
    return QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
  }
  return QStringLiteral("\\U%1").arg(static_cast<uint>(c), 8, 16, QLatin1Char('0'));
}

QString Shown(QStringView text, bool forLog) {
  QString shown;
  shown.reserve(text.size());
  for (const char32_t c : text.toUcs4()) {
    // A backslash is doubled only outside log lines. Left alone there, the escapes of a first pass
    // hold nothing that a second pass would change.
    if (c == U'\\' && !forLog) {
      shown += QStringLiteral("\\\\");
    } else if (Hidden(c) && !(forLog && c == U'\t')) {
      shown += Escaped(c);
    } else {
      shown += QString::fromUcs4(&c, 1);
    }
  }
  return shown;
}

}  // namespace

QString PrintableText(QStringView text) {
  return Shown(text, false);
}

QString LogLineText(QStringView text) {
  return Shown(text, true);
}

// SPDX-License-Identifier: Apache-2.0
// What nxfwflash shows people holds nothing that could steer a terminal,
// break a line or turn the text around, other than the line ends and column
// tabs (`allowed`) the view writes itself.
#pragma once

#include <QChar>
#include <QString>
#include <string_view>

inline bool ShownToPeople(const QString& text, std::u32string_view allowed) {
  for (const char32_t c : text.toUcs4()) {
    if (allowed.find(c) != std::u32string_view::npos) {
      continue;
    }
    const auto category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Other_Format ||
        category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
      return false;
    }
  }
  return true;
}

// SPDX-License-Identifier: Apache-2.0
#include "devices/PlainToolTip.h"

#include <QTextDocument>

QString PlainToolTip(const QString& text) {
  // WhiteSpacePre keeps the line breaks and runs of blanks of the escaped text.
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

// SPDX-License-Identifier: Apache-2.0
// A tooltip that shows its text as it is. A tooltip takes text that looks
// like markup for markup; texts from the system and the devices are shown as
// the plain text they are.
#pragma once

#include <QString>

QString PlainToolTip(const QString& text);

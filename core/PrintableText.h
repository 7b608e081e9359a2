// Texts that come from a device, a file or a database, made safe to show to
// a person: nothing in them can steer a terminal, break or shift a line, or
// turn the text around. JSON output keeps the exact text instead.
#pragma once

#include <QString>
#include <QStringView>

// Control and format characters (C0, DEL, C1, bidirectional marks, line and
// paragraph separators) become \xHH, \uHHHH or \UHHHHHHHH, and a backslash
// becomes \\, so that the shown text reads back unambiguously.
QString PrintableText(QStringView text);

// SPDX-License-Identifier: Apache-2.0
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

// A log line as the daily log file and the window's log keep it: control and
// format characters of the texts in it become \xHH, \uHHHH or \UHHHHHHHH
// as above, so that no text starts a line of its own or turns the line
// around; the tab that parts a line's columns stays, and so does a
// backslash (the line is read by people, not read back). Applying it twice
// changes nothing more.
QString LogLineText(QStringView text);

// SPDX-License-Identifier: Apache-2.0
// The daily event log file: Logs/YYYYMMDD.log, UTF-16 little-endian with a
// byte-order mark, one "[dd.mm.yyyy hh:mm:ss.zzz]\t<line>\r\n" per log line,
// control and bidirectional characters in the line escaped (LogLineText).
#pragma once

#include <QDateTime>
#include <QString>

// "dd.mm.yyyy hh:mm:ss.zzz" of the local time, hours of a 24-hour clock.
QString LogFileTimestamp(const QDateTime& local);

// "YYYYMMDD.log" of the local date.
QString LogFileName(const QDateTime& local);

// Appends one line to the file of `now`'s local date in `logsFolder`, creating
// the folder (0700) and the file (0600) when missing; a file of the user's
// own that others may read is narrowed to 0600. The file is opened, appended and
// closed for this one line, so the line is on disk when this returns.
// One writer at a time: the file is locked exclusively while the line is
// written, and a line whose file another writer holds is dropped. A day's
// file name taken by anything but a regular file (a FIFO, a folder, a
// symbolic link) is skipped without waiting on it, and so is a logs folder
// that is a link. Every failure is silent; the next line tries again.
//
// The byte-order mark FF FE is written when the file is empty under the lock:
// that is when this call created it, and also covers another writer having
// opened the new file before its creator could write the mark.
void AppendLogFileLine(const QString& logsFolder, const QString& line, const QDateTime& now);

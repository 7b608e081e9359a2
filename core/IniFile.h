// SPDX-License-Identifier: Apache-2.0
// Settings file access with the observable behaviour of the Windows
// private-profile functions, which the settings were designed around:
// - section and key names are compared case-insensitively, after trimming
//   (of ASCII blanks only, in the file and in the names asked for alike);
// - the first of duplicate sections, and the first of duplicate keys inside
//   it, wins; later duplicates are never read nor written;
// - a value is trimmed, and one pair of matching outer quotes (both " or
//   both ') is stripped from it on read;
// - keys are listed in file order;
// - a written key that exists is rewritten in place; a new key goes after the
//   last key line of its section; a new section is appended to the file;
// - written key=value lines end in CRLF; every other byte of the file (comments,
//   blank lines, unknown lines, other sections, other line ends) is kept.
// Lines are split at LF (a CR before it belongs to the line end); a line whose
// first non-blank character is ';' is a comment; a line without '=' that is not
// a section header is kept but is no key. Text is UTF-8 (a leading UTF-8 byte
// order mark is skipped on read and kept on write).
//
// Written here rather than taken from SimpleIni, which lets the last duplicate
// win, writes its own line ends and reorders keys.
//
// Every call opens the file, does its work and closes it. A file asked for
// again while it is the same file, unchanged (its identity, size and times,
// last changed more than a tenth of a second before it was read), is not
// read and parsed again, so that reading key after key costs one reading.
// A write replaces the file through a temporary file in the same folder that is
// renamed over it, so an interrupted write leaves the old file whole.
//
// Only a regular file is read. Anything else in its place (a FIFO, a device,
// a folder, a symbolic link, which someone could have put there to have
// another file read or replaced) reads as a file without keys and is never
// written nor replaced, so the settings fall back to their defaults.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// One key=value for TIniFile::WriteStrings.
struct TIniWrite {
  QString Section;
  QString Key;
  QString Value;
};

class TIniFile {
 public:
  explicit TIniFile(QString path);

  const QString& FileName() const { return Path; }

  // The value of `key` in `section`, or `defaultValue` when the file, the
  // section or the key is missing. A key with an empty value is present and
  // gives the empty text.
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  bool KeyExists(const QString& section, const QString& key) const;
  // The key names of `section` as spelled in the file, in file order, each
  // name once.
  QStringList ReadSectionKeys(const QString& section) const;
  // Every key of `section` with its value (as ReadString gives it), in file
  // order, each name once: one reading of the file for the whole section,
  // whatever its size.
  std::vector<std::pair<QString, QString>> ReadSection(const QString& section) const;

  // Writes `key`=`value` into `section`, creating the file (not its folder)
  // when missing. A value that reading would change (blanks at either end,
  // or one pair of matching outer quotes) is stored in double quotes, so it
  // reads back as given. Returns false, and leaves the file as it was, when
  // the file cannot be read or written, or when a name or the value could not
  // be read back as written: an empty name, a line break anywhere, '=' in the
  // key or a key starting with ';' or '[', ']' in the section name, or text
  // that UTF-8 cannot carry (a UTF-16 surrogate without its pair).
  bool WriteString(const QString& section, const QString& key, const QString& value);

  // Applies the writes in order, as that many WriteString calls would, but
  // replaces the file once: one durable write for all of them, and nothing
  // written unless the whole result is. A refused write is skipped, the others
  // still go in; the result is false then, as it is when the file cannot be
  // read or written (the file then stays as it was).
  bool WriteStrings(const std::vector<TIniWrite>& writes);

 private:
  QString Path;
};

// SPDX-License-Identifier: Apache-2.0
// The program's command line: the switches "externfirmware" and
// "dontcheckcpbl" and the path of an existing *.eraw firmware file, in any
// letter case, bare or with one "/" or "-" in front.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLineOptions {
  bool ExternFirmware = false;
  bool DontCheckCompatibility = false;
  // The last existing *.eraw file named, as an absolute path, or empty.
  QString FirmwareFile;
  // *.eraw arguments that named no file, as written, in order.
  QStringList MissingFirmwareFiles;
};

// `arguments` without the program name. Each argument is lower-cased and loses
// one leading "/" or "-"; the result is then tested, independently, for being
// "externfirmware" and "dontcheckcpbl", and the argument for naming an
// existing *.eraw file (the extension in any letter case).
//
// File names here keep their letter case and may begin with "/", so a path is
// taken as written first: the argument itself, then without its leading "/"
// or "-", each relative to the working folder. Only when neither names a file
// are the lower-cased readings tried, and one is taken only when no other
// entry of its folder differs from it in letter case alone, so that a reading
// never picks a different existing file than the one that was meant. The
// file found is kept as an absolute path. A *.eraw argument that names no
// file is listed in MissingFirmwareFiles.
TCommandLineOptions ParseCommandLine(const QStringList& arguments);

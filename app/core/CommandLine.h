// The program's command line: the switches "externfirmware" and
// "dontcheckcpbl" and the path of an existing *.eraw firmware file, in any
// letter case, bare or with one "/" or "-" in front.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLineOptions {
  bool ExternFirmware = false;
  bool DontCheckCompatibility = false;
  QString FirmwareFile;  // the last existing *.eraw file named, or empty
};

// `arguments` without the program name. Each argument is lower-cased and loses
// one leading "/" or "-"; the result is then tested, independently, for being
// an existing *.eraw file, "externfirmware" and "dontcheckcpbl". Anything else
// is ignored, and no argument is ever reported.
//
// File names: the lower-cased text without its "/" or "-" is taken when it
// names an existing *.eraw file. That rule comes from a system whose file
// names ignore letter case and never begin with "/". Here, when it names no
// such file, the lower-cased text with its first character, then the
// argument as spelled without and with its first character are tried, and
// the first that names an existing *.eraw file is taken as it is spelled.
TCommandLineOptions ParseCommandLine(const QStringList& arguments);

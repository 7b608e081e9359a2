// SPDX-License-Identifier: Apache-2.0
// The report file of a write or watch run (--report FILE): the run's JSON
// lines, appended one by one to a file of their own beside FILE while the
// run goes (each line handed to the system as it comes, so a crash keeps
// what was done), and moved into FILE's place at the end in one step. FILE
// is the program's own: never a folder, never reached through a link. The
// file beside it is made by this run under a name nobody can guess, never
// found; before every line and before the move it is checked to be still
// the one made (the same file under its name, this user's, owner-only, no
// other name), so that nobody else's file gets the lines or becomes FILE.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>

class TReportFile {
 public:
  explicit TReportFile(QString path);
  ~TReportFile();
  TReportFile(const TReportFile&) = delete;
  TReportFile& operator=(const TReportFile&) = delete;

  // Creates the file the lines go to while the run goes. False with `error`.
  bool Open(QString& error);
  // One JSON line (without its line end). A line that cannot be written is
  // said once through the error of Finish.
  void Line(const QByteArray& json);
  // Makes the lines durable and moves them into FILE. False with `error`;
  // the lines then stay in PartialPath().
  bool Finish(QString& error);

  bool IsOpen() const { return Fd >= 0; }
  const QString& Path() const { return FinalPath; }
  const QString& PartialPath() const { return Partial; }

 private:
  bool StillOurs() const;
  QString NotOursError() const;

  QString FinalPath;
  QString Partial;
  int Fd = -1;
  dev_t Device = 0;
  ino_t Inode = 0;
  QString WriteError;
};

// The report file of a write or watch run (--report FILE): the run's JSON
// lines, appended one by one to a file of their own beside FILE while the
// run goes (each line handed to the system as it comes, so a crash keeps
// what was done), and moved into FILE's place at the end in one step. FILE
// is the program's own: never a folder, never reached through a link.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class TRegularFile;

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

  bool IsOpen() const { return File != nullptr; }
  const QString& Path() const { return FinalPath; }
  const QString& PartialPath() const { return Partial; }

 private:
  QString FinalPath;
  QString Partial;
  std::unique_ptr<TRegularFile> File;
  QString WriteError;
};

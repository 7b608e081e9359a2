// SPDX-License-Identifier: Apache-2.0
// What the window tests share: the application object, a folder of their own
// for the settings and the log files, a recorder of message boxes, and
// readers of the log view.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainForm.h"

// The folder that plays the executable's folder for one test.
class TTestFolder {
 public:
  TTestFolder();
  QString Path() const { return Dir.path(); }
  QString File(const QString& name) const { return Dir.filePath(name); }
  TAppPaths Paths() const;
  QString SettingsFile() const { return File(QStringLiteral("NXFWLoader.ini")); }
  // Writes the settings file as given (UTF-8, lines ended by CRLF).
  void WriteSettings(const QStringList& lines) const;
  QString ReadSettings() const;
  // Writes `bytes` to the file `name` and returns its path.
  QString WriteFile(const QString& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  QTemporaryDir Dir;
};

struct TRecordedBox {
  QString Title;
  QString Text;
};

// A window whose message boxes are recorded instead of shown; its questions
// are recorded and answered with AnswerYes.
struct TTestWindow {
  std::vector<TRecordedBox> Boxes;
  std::vector<TRecordedBox> Questions;
  bool AnswerYes = false;
  // URLs handed to the desktop, answered with OpenUrlSucceeds.
  std::vector<QUrl> OpenedUrls;
  bool OpenUrlSucceeds = true;
  std::unique_ptr<TMainForm> Window;

  TMainForm* operator->() const { return Window.get(); }
  // Shows the window, which runs FormShow, and lets queued work run.
  void Show();
  // Destroys the window, which runs FormDestroy.
  void Destroy() { Window.reset(); }
};

std::unique_ptr<TTestWindow> MakeTestWindow(const TTestFolder& folder,
                                            const QStringList& arguments = {});

// Lines of the log view, and the colour of each.
QStringList LogLines(const TMainForm& window);
QColor LogLineColour(const TMainForm& window, int line);

// The no-device column followed by `text`, in the current language.
QString NoDeviceLine(const std::string& text);

// Lets posted events and queued calls run.
void ProcessEvents();

// Answers the open-file dialog with `answer` once it is up.
void WhenDialogOpens(const std::function<void(QFileDialog&)>& answer);

// Drags `urls` over `target` and drops them there, as the desktop does;
// returns whether the target took the drag and the drop.
bool DropUrls(QWidget* target, const QList<QUrl>& urls);

// Sets an environment variable for the life of the object.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const QByteArray& value);
  ~TScopedEnv();

 private:
  const char* Name;
  QByteArray Old;
  bool HadOld;
};

// Where the build keeps its outputs (NXFW_BUILD_DIR).
QString BuildDir();

// Saves the picture as ${NXFW_BUILD_DIR}/artifacts/<file> (PNG) for a person
// to look at; its path, or empty when it could not be saved.
QString SaveArtifact(const QImage& picture, const QString& file);

// How many pixels of a picture are in the log's error red and success green.
struct TTonePixels {
  int Red = 0;
  int Green = 0;
};
TTonePixels CountTonePixels(const QImage& picture);

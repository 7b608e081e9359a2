// SPDX-License-Identifier: Apache-2.0
#include "AppTestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include "app/Application.h"
#include "app/EventLog.h"

namespace {

// One application object for the whole test program: the program's own.
class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Qt's application object goes on using argc and argv for as long as it lives, so both are
    // static; locals would be gone once SetUp returns.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    App = std::make_unique<TApplication>(argc, argv);
  }
  // Ends the application object while main is still running, instead of leaving it to static
  // destruction, when Qt's own globals may already be gone.
  void TearDown() override { App.reset(); }

 private:
  std::unique_ptr<TApplication> App;
};

// The initialiser runs before main, which registers the environment in time for the first test.
// googletest takes ownership of the object; the variable is there only to make the call happen.
[[maybe_unused]] ::testing::Environment* const QtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace

TTestFolder::TTestFolder() {
  // EXPECT, because the ASSERT macros return from the function and so cannot be used in a
  // constructor.
  EXPECT_TRUE(Dir.isValid());
}

TAppPaths TTestFolder::Paths() const {
  TAppPaths paths;
  paths.ExeDir = Dir.path();
  paths.SettingsFile = SettingsFile();
  paths.LogsFolder = File(QStringLiteral("Logs"));
  paths.UsesUserFolders = false;
  return paths;
}

void TTestFolder::WriteSettings(const QStringList& lines) const {
  QFile file(SettingsFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  for (const QString& line : lines) {
    // The file is opened without QIODevice::Text, so the line ends reach the disk exactly as
    // written here on every platform.
    file.write(line.toUtf8() + "\r\n");
  }
}

QString TTestFolder::ReadSettings() const {
  QFile file(SettingsFile());
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

QString TTestFolder::WriteFile(const QString& name, const std::vector<std::uint8_t>& bytes) const {
  const QString path = File(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  return path;
}

void TTestWindow::Show() {
  Window->show();
  ProcessEvents();
}

std::unique_ptr<TTestWindow> MakeTestWindow(const TTestFolder& folder,
                                            const QStringList& arguments) {
  // The callbacks below keep pointers into this object. It lives on the heap, so its address stays
  // the same when the unique_ptr is handed to the caller.
  auto test = std::make_unique<TTestWindow>();
  TMainFormOptions options;
  options.Paths = folder.Paths();
  options.ShowErrorBox = [boxes = &test->Boxes](QWidget*, const QString& title,
                                                const QString& text) {
    boxes->push_back({title, text});
  };
  options.AskQuestion = [window = test.get()](QWidget*, const QString& title, const QString& text) {
    window->Questions.push_back({title, text});
    // Read at the moment of the question, so a test may change AnswerYes after the window has been
    // made.
    return window->AnswerYes;
  };
  options.OpenUrl = [window = test.get()](const QUrl& url) {
    window->OpenedUrls.push_back(url);
    return window->OpenUrlSucceeds;
  };
  test->Window = std::make_unique<TMainForm>(arguments, std::move(options));
  return test;
}

QStringList LogLines(const TMainForm& window) {
  QStringList lines;
  for (int line = 0; line < window.reLog->LineCount(); ++line) {
    lines.append(window.reLog->LineText(line));
  }
  return lines;
}

QColor LogLineColour(const TMainForm& window, int line) {
  // An invalid colour equals no real one, so a line that was not found (index -1) fails the
  // caller's comparison instead of reading outside the log.
  if (line < 0 || line >= window.reLog->LineCount()) {
    return {};
  }
  return LogToneColour(window.reLog->LineTone(line));
}

QString NoDeviceLine(const std::string& text) {
  return QString::fromUtf8(LogDeviceColumn(0) + text);
}

void ProcessEvents() {
  // Handling one event can queue another, so a single pass could leave follow-up work behind.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// The old value is taken in the initialiser list, before the body overwrites it. Only the pointer
// to the name is kept, so the name must outlive the object, as a literal does.
TScopedEnv::TScopedEnv(const char* name, const QByteArray& value)
    : Name(name), Old(qgetenv(name)), HadOld(qEnvironmentVariableIsSet(name)) {
  qputenv(name, value);
}

TScopedEnv::~TScopedEnv() {
  // qgetenv gives an empty value both for an unset variable and for one set to nothing; HadOld
  // tells them apart, so each is put back as it was.
  if (HadOld) {
    qputenv(Name, Old);
  } else {
    qunsetenv(Name);
  }
}

QString BuildDir() {
  return qEnvironmentVariable("NXFW_BUILD_DIR");
}

QString SaveArtifact(const QImage& picture, const QString& file) {
  const QString folder = BuildDir() + QStringLiteral("/artifacts");
  const QString path = folder + QLatin1Char('/') + file;
  return QDir().mkpath(folder) && picture.save(path, "PNG") ? path : QString();
}

TTonePixels CountTonePixels(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  TTonePixels count;
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb pixel = rgb.pixel(x, y);
      // Each comparison adds 0 or 1. Pure red (255, 0, 0) counts, while an edge pixel blended with
      // white, such as (255, 128, 128), does not.
      count.Red += qRed(pixel) > 180 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
      count.Green += qGreen(pixel) > 100 && qRed(pixel) < 40 && qBlue(pixel) < 40;
    }
  }
  return count;
}

bool DropUrls(QWidget* target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  // A target that refuses the drag gets no drop event, as on a real desktop.
  if (!enter.isAccepted()) {
    return false;
  }
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  ProcessEvents();
  return drop.isAccepted();
}

void WhenDialogOpens(const std::function<void(QFileDialog&)>& answer) {
  // Call this before the action that opens the dialog: a modal dialog holds up its caller, and
  // these timers then fire inside the dialog's own event loop. Until a file dialog is the active
  // modal widget, the attempt is repeated every 10 ms.
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [answer, attempt] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      answer(*dialog);
    } else {
      QTimer::singleShot(10, *attempt);
    }
  };
  QTimer::singleShot(0, *attempt);
}

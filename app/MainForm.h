// SPDX-License-Identifier: Apache-2.0
// The main window: the hub of the program. It owns the controls, the event
// log, the firmware controls and the settings, answers the device-change and
// restore requests, and serves the worker threads' requests on the main
// thread. Each concern lives in its own source file:
//   MainForm.cpp        construction, FormShow, FormDestroy, timer, messages
//   MainFormLayout.cpp  the controls, their fonts, places and anchors
//   MainFormLog.cpp     the event log operations
//   FirmwareLoader.cpp  the window side of the firmware image loader
//   SettingsStore.cpp   the settings file
//   WorkerBridge.cpp    the worker threads' requests (IWorkerHost)
//   MainFormDevices.cpp the device registry's host (IRegistryHost) and its panels
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AnchorSet.h"
#include "app/LogLines.h"
#include "app/WorkerPosts.h"
#include "core/AppPaths.h"
#include "core/ScanDebounce.h"
#include "firmware/FirmwareBlock.h"
#include "firmware/FirmwareVersion.h"
#include "history/ImagePolicy.h"
#include "messages/Language.h"
#include "protocol/WorkerHost.h"
#include "registry/DeviceView.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;
class QMimeData;
class QUrl;
class TDevEntry;
class TDeviceOverview;
class TDevicePanels;
class TDeviceRegistry;
class THistoryWindow;
class TLogView;
class TUpdateHistory;

// wParam of a device-change notification that asks for a new scan.
inline constexpr int DBT_DEVNODES_CHANGED = 0x0007;

// Title of the program's message boxes.
inline constexpr const char* MessageBoxTitle = "Navrix Firmware Loader";

// Shows a modal error box (error icon, one OK button) and returns when it is
// dismissed.
using TErrorBoxHandler =
    std::function<void(QWidget* parent, const QString& title, const QString& text)>;

// The toolkit's standard error box: QMessageBox::critical.
void ShowStandardErrorBox(QWidget* parent, const QString& title, const QString& text);

// Asks a yes-or-no question; true for yes.
using TQuestionBoxHandler =
    std::function<bool(QWidget* parent, const QString& title, const QString& text)>;

// The toolkit's question box with Yes and No, No being the default.
bool AskStandardQuestion(QWidget* parent, const QString& title, const QString& text);

// Hands a URL (such as a folder's) to the desktop, which opens it with the
// user's program for it; false when there is none.
using TOpenUrlHandler = std::function<bool(const QUrl& url)>;

// QDesktopServices::openUrl.
bool OpenUrlOnDesktop(const QUrl& url);

// What the window takes from its surroundings besides the command line. The
// defaults are the program's own; tests put the settings and log files in a
// folder of their own and record message boxes instead of showing them.
struct TMainFormOptions {
  // Where the settings file and the log files live; empty: ResolveAppPaths()
  // when the window is first shown.
  std::optional<TAppPaths> Paths;
  // Empty: ShowStandardErrorBox.
  TErrorBoxHandler ShowErrorBox;
  // Empty: AskStandardQuestion.
  TQuestionBoxHandler AskQuestion;
  // Empty: OpenUrlOnDesktop.
  TOpenUrlHandler OpenUrl;
};

class TMainForm : public QWidget, public IWorkerHost, public IRegistryHost {
  Q_OBJECT

 public:
  // `arguments`: the command-line arguments after the program name.
  explicit TMainForm(const QStringList& arguments, TMainFormOptions options = {},
                     QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TMainForm() override;

  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Controls, named as on the form (each also carries its name as objectName).
  QGroupBox* gbFile;
  QLabel* lblFileName;
  QComboBox* edFWFile;
  QPushButton* btnFwOpen;
  QPushButton* btnFwLoad;
  QLabel* lblFileDate;
  QLabel* lblFirmwDate;
  QLabel* lblFileVersion;
  QLabel* lblFileVer;
  QLabel* lblImageState;    // says that no firmware image is ready
  QPushButton* btnHistory;  // opens the History window, as Ctrl+H does
  QCheckBox* cbAutoWrite;
  QCheckBox* cbStartApp;
  QCheckBox* cbWritelogToFile;
  // Automatic updates and "Update all waiting" leave the devices that already
  // hold the image's version; remembered.
  QCheckBox* cbSkipCurrent;
  TDeviceOverview* DeviceOverview;  // a tile per device, above the panels
  QWidget* Panel1;
  QScrollArea* ScrollBox1;
  QWidget* DevPanel;  // parent of the device panels
  QSplitter* Splitter1;
  TLogView* reLog;  // the read-only log view
  QTimer* DevTimer;
  QFileDialog* OpenDialog1;
  QAction* actOpenFirmwareImage;  // Ctrl+O, and in the file box's context menu

  // Own fields, read-only from outside.
  const TFirmwareVersion& LoadedFirmware() const { return FLoadedFirmware; }
  bool ExternFirmware() const { return FExternFirmware; }
  bool ResourceLoaded() const { return FResourceLoaded; }
  // Folder of the executable with a trailing separator; empty until FormShow.
  const QString& ExeDir() const { return FExeDir; }
  // Where the settings and the log files are kept; known from FormShow on.
  const TAppPaths& AppPaths() const { return FPaths; }

  // Start-up and shutdown sequences. FormShow runs once, on the first show;
  // FormDestroy runs once, from the destructor at the latest.
  void FormShow();
  void FormDestroy();

  // Device-change notification: only DBT_DEVNODES_CHANGED restarts DevTimer,
  // so that a burst of notifications leads to one scan 100 ms after the last,
  // and a stream that does not stop to one at least every 500 ms.
  void HandleDeviceChange(int wParam);
  // Brings the window back when it is minimised, to the front, and active.
  void BringToFront();
  // Closes the window without asking about running updates, as the end of
  // the session does.
  void CloseWithoutAsking();

  // Settings file.
  void EnsureLanguageKey();
  void ReadSettings();
  void SaveSettings();

  // Event log. Main thread only. Texts are UTF-8.
  void AddLogLine(LogTone tone, const std::string& text);
  void LogDeviceText(LogTone tone, std::int32_t deviceNumber, const std::string& text) override;
  void LogDeviceText(LogTone tone, const std::string& text) { LogDeviceText(tone, 0, text); }
  // A line about a device, named by its serial text where that is not its
  // number's decimal form.
  void LogDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) override;
  void LogDeviceUpdateEnd(LogTone tone, const TLogDevice& device, const std::string& text) override;
  // Message `message` of the catalogue, formatted with `args`, without a
  // device number.
  template <class... Args>
  void LogFormat(LogTone tone, int message, const Args&... args) {
    LogDeviceText(tone, 0, FormatMessage(message, args...));
  }
  // A printf-style format of the caller's own.
  template <class... Args>
  void LogFormat(LogTone tone, const char* format, const Args&... args) {
    LogDeviceText(tone, 0, FormatText(format, args...));
  }
  template <class... Args>
  void LogDeviceFormat(LogTone tone, std::int32_t deviceNumber, int message, const Args&... args) {
    LogDeviceText(tone, deviceNumber, FormatMessage(message, args...));
  }
  template <class... Args>
  void LogDeviceFormat(LogTone tone, std::int32_t deviceNumber, const char* format,
                       const Args&... args) {
    LogDeviceText(tone, deviceNumber, FormatText(format, args...));
  }
  // Appends the line to today's log file when cbWritelogToFile is checked.
  void WriteLogFile(const std::string& line);
  // The log view shows only the lines about `device` (as a double click on
  // its panel or tile asks); the view's filter is remembered in the settings.
  void ShowOnlyDeviceLines(const TLogDevice& device);
  // Shows the folder of the daily log files on the desktop, making it first
  // when no line has been written yet; a red line when that fails.
  void OpenLogFolder();

  // Firmware image loader, window side. Main thread only. LoadFirmware and
  // the two sources may throw EFirmwareBlockTooBig.
  bool LoadFirmware(TFirmwareBlockList& blocks, TFirmwareVersion& version);
  bool LoadFirmwareFile(TFirmwareBlockList& blocks, TFirmwareVersion& version);
  bool LoadFirmwareResource(TFirmwareBlockList& blocks, TFirmwareVersion& version);
  void btnFwLoadClick();
  void btnFwOpenClick();
  // "Open firmware image..." (Ctrl+O): the open-file dialog, then
  // ReadFirmwareImageFile with the chosen file.
  void OpenFirmwareImage();
  // Puts `path` into the file box and reads it as the Read button does; the
  // window takes its image from the file box from then on, and shows it.
  // What a dropped image file does too.
  void ReadFirmwareImageFile(const QString& path);
  // True while the window holds an image: the carried one loaded, or the
  // file the box names read without a fault.
  bool ImageRead() const;
  // True while that image may be written: read, and not refused by the
  // station's pin or approval.
  bool ImageReady() const;

  // IWorkerHost: called from worker threads (or directly on the main thread).
  // Log lines and progress are carried out later on the main thread, in
  // posting order, also while the window closes; the image re-read runs there
  // while the worker waits, or fails at once once the window is closing.
  void PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) override;
  void PostDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) override;
  void PostPartLine(LogTone tone, const TLogDevice& device, const std::string& text) override;
  void PostProgress(TDevEntry& device, int percent) override;
  ImageLoadResult LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version,
                            TImageOrigin& origin) override;
  bool StartApplicationChecked() const override;
  bool DontCheckCompatibility() const override { return FDontCheckCompatibility; }

  // The known devices, their panels, the scan cycle and the updates.
  TDeviceRegistry& Registry() { return *FRegistry; }
  // The update history; null until FormShow and after FormDestroy.
  TUpdateHistory* History() { return FHistory.get(); }
  // The status line of the entry's panel in the tone's colour.
  void SetDeviceStatus(TDevEntry& entry, const std::string& text, LogTone tone);

  // Opens the History window (or brings it up to date and to the front),
  // showing only the updates of the device with this serial text; empty:
  // every device's.
  void ShowHistory(const QString& serialFilter = {});
  // The History window once it was opened; null before.
  THistoryWindow* HistoryWindow() const { return FHistoryWindow; }

  // The device panels, the window's view of the registry.
  TDevicePanels& Panels() { return *FPanels; }

  // IRegistryHost.
  bool AutoWriteChecked() const override;
  bool LeavesDevice(const TDevEntry& entry) override;
  IWorkerHost& WorkerHost() override { return *this; }

  // True from the moment the window starts closing.
  bool Closing() const { return FClosing.load(); }

 signals:
  // DevTimer ticked: time for one device scan.
  void scanRequested();
  // Emitted by FormDestroy after the settings are saved, through direct
  // connections: the device entries are closed and freed now.
  void destroyingDevices();
  // The last running update of a batch ended: how many of the batch's
  // updates succeeded and failed. The window has alerted the user.
  void batchEnded(int done, int failed);

 public slots:
  void DevTimerTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // Enter in the file box reads the file named there, as Read does; an
  // image file dropped there is read too.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // An image file dropped on the window is read.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void AddLogLine(LogTone tone, const std::string& text, const TLogLineAbout& about);
  void LogAboutDevice(LogTone tone, const TLogDevice& device, const std::string& text,
                      bool partLine);
  void CreateControls();
  void CreateHistoryButton();
  void PlaceHistoryButton();
  void ArrangeControls();
  void ConnectDeviceRegistry();
  // The overview tiles' double click and context menu.
  void ConnectDeviceTiles();
  void ApplyCaptions();
  void ApplyMainFormValue(const std::string& text);
  // The log's height as the user chose it; the device area may borrow from
  // it down to a usable minimum while its panels need the room.
  void SetLogHeight(int height);
  void FitDeviceArea();
  // The caption, with the count of devices by update state while any are listed.
  QString WindowCaption() const;
  void ShowDeviceState();
  // The Read action's outcome, and what the window shows while no image is
  // ready.
  void NoteImageRead(bool loaded);
  void ShowImageState();
  void PlaceImageState();
  bool ChooseFirmwareFile(QString& chosen);
  bool FileBoxDropFilter(QEvent* event);
  // The firmware labels' tooltip: the source and the SHA-256 of the image
  // last loaded.
  void ShowImageOrigin();
  void AddFileToHistory(const QString& fileName);
  void AddFileItem(const QString& fileName);
  void ShowErrorBox(const QString& text);
  void LogSettingsLocation();
  void StartHistory();
  // The [IMAGES] rules: asks for the approved images where they are required.
  void StartImagePolicy();
  // Judges the image just read (FLastImageOrigin) by those rules: a refusal
  // goes to the log and keeps the update buttons disabled for it.
  void JudgeImage();
  void PostToWindow(TWorkerPost post);
  void CarryOut(const TWorkerPost& post);
  // Carries out every log line and progress the workers have posted so far.
  void ServeWorkerPosts();

  // Declared first, so that it goes after the registry, whose updates it records.
  std::unique_ptr<TUpdateHistory> FHistory;
  std::unique_ptr<TDeviceRegistry> FRegistry;
  std::unique_ptr<TDevicePanels> FPanels;
  TMainFormOptions FOptions;
  TAppPaths FPaths;
  QString FExeDir;
  TAnchorSet FFileAnchors;  // anchors of the controls inside gbFile
  int FLogHeight = 0;       // the log's chosen height
  // Where the client area lies in the frame while the window is neither
  // maximised nor full screen: a maximised window's normal place is saved
  // as the frame's corner, as a normal window's is.
  QPoint FNormalFrameOffset;
  void NoteNormalFrame();

  TFirmwareVersion FLoadedFirmware;
  TImageOrigin FLastImageOrigin;      // of the last image read by either source
  QStringList FMissingFirmwareFiles;  // *.eraw arguments that named no file
  bool FExternFirmware = false;
  bool FResourceLoaded = false;
  bool FImageRead = false;  // the last Read action succeeded
  QString FReadFile;        // the file it read
  TImagePolicy FImagePolicy;
  TApprovalKnowledge FApprovals;
  bool FApprovalsPending = false;  // asked, not answered yet
  QString FImageRefusal;           // why the image read may not be written here; empty: it may
  bool FDontCheckCompatibility = false;
  bool FShown = false;
  bool FDestroyed = false;
  bool FCloseWithoutAsking = false;
  std::atomic<bool> FClosing{false};
  std::atomic<bool> FStartApplication{false};  // mirror of cbStartApp for workers
  TWorkerPosts FWorkerPosts;
  THistoryWindow* FHistoryWindow = nullptr;  // a window of its own, a child of this one
  // The updates since the last time none ran: their results so far.
  int FBatchDone = 0;
  int FBatchFailed = 0;
  void UpdateEnded(std::int32_t resultCode);
  void CreateBatchControls();
  void PlaceSkipCurrent();
  TScanDebounce FScanDebounce;  // when DevTimer fires after device changes
};

// The one local file of `data` when it names a firmware image file (*.eraw or
// *.raw, in any letter case); empty otherwise.
QString DroppedImageFile(const QMimeData* data);

// The one main window of the process, or null.
extern TMainForm* MainForm;

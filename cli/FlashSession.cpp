// SPDX-License-Identifier: Apache-2.0
#include "cli/FlashSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "cli/DeviceRow.h"
#include "cli/FlashMessages.h"
#include "core/FirmwareImageLoad.h"
#include "core/LogFile.h"
#include "history/UpdateHistory.h"
#include "history/UpdateRecordBuilder.h"
#include "link/DeviceList.h"
#include "link/PortNames.h"
#include "protocol/ThreadHandOff.h"
#include "protocol/UpdateOutcome.h"
#include "protocol/WriteProcess.h"

namespace {

// Progress lines: a few per second per device at most.
constexpr qint64 ProgressIntervalMs = 250;
// While waiting for devices, a scan this often besides the device changes.
constexpr std::chrono::milliseconds WaitingScanInterval{500};
constexpr std::chrono::milliseconds WritingPumpInterval{100};

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

std::string IdentityKey(const TDevEntry& entry) {
  return std::to_string(entry.Kind) + ':' + entry.SerialText;
}

// The listed device whose `field` (its serial text or its port) is `value`.
TDevEntry* Listed(const TDeviceList& listed, std::string TDevEntry::*field, const QString& value) {
  const auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& entry) {
    return (*entry).*field == value.toStdString();
  });
  return found == listed.end() ? nullptr : found->get();
}

// The result of a chosen device that is not there (message 14).
TDeviceResult NotFound() {
  TDeviceResult missing;
  missing.Code = rcDeviceNotFound;
  missing.Message = Text(MessageText(CurrentLanguage, 14));
  return missing;
}

}  // namespace

TFlashSession::TFlashSession(const TFlashOptions& options, IFlashReport& report, QString logsFolder)
    : Options(options), Report(report), LogsFolder(std::move(logsFolder)), Registry(*this) {
  RunClock.start();
  Registry.ShowIn(*this);
  // Scans come when this session asks for them, not on a retry timer.
  Registry.SetRetryDelays({});
  // Listing never switches a device; writing does when asked to.
  Registry.SetSwitchFirmwareDevices(Options.Command == TFlashCommand::Watch ||
                                    (Options.Command == TFlashCommand::Write && Options.Switch));
  ChangeTimer.setSingleShot(true);
  connect(&ChangeTimer, &QTimer::timeout, this, [this] {
    ChangeDebounce.Served();
    ScanWanted = true;
  });
}

TFlashSession::~TFlashSession() {
  // Nothing may outlive the entries its threads use.
  Registry.Shutdown();
}

void TFlashSession::Interrupt() {
  if (Interrupted) {
    return;
  }
  Interrupted = true;
  Registry.StopUpdates();
}

void TFlashSession::DevicesChanged() {
  ChangeDebounce.Changed(ChangeTimer);
}

void TFlashSession::AttachHistory(TUpdateHistory& history) {
  History = &history;
  Registry.UseHistory(&history);
  connect(&history, &TUpdateHistory::problem, this,
          [this](const QString& text) { Log(ltError, 0, text.toStdString(), true); });
  connect(&history, &TUpdateHistory::recordFate, this,
          [this](const TUpdateRecord& record, TRecordFate fate, const QString& why) {
            if (fate == TRecordFate::Kept) {
              return;
            }
            THistoryEvent event;
            event.State = fate == TRecordFate::Waiting ? THistoryEvent::TState::Waiting
                                                       : THistoryEvent::TState::NotKept;
            event.Library = record.Library;
            event.Serial = record.SerialText;
            event.Record = record.Id;
            event.Message = why;
            Report.History(event);
          });
  connect(&history, &TUpdateHistory::notice, this, [this](const QString& text, bool recovery) {
    Log(ltNormal, 0, text.toStdString(), false);
    // Shown where the problem it ends was shown.
    if (recovery) {
      Report.Notice(text);
    }
  });
}

void TFlashSession::UseImagePolicy(TImagePolicy policy, TApprovalKnowledge approvals) {
  ImagePolicy = std::move(policy);
  Approvals = std::move(approvals);
}

void TFlashSession::Log(LogTone tone, const TLogDevice& device, const std::string& text,
                        bool show) {
  if (!LogsFolder.isEmpty()) {
    AppendLogFileLine(LogsFolder, Text(LogDeviceColumn(device) + text),
                      QDateTime::currentDateTime());
  }
  if (show) {
    Report.Note(
        tone,
        DeviceName(Text(device.SerialText), Text(device.Port), StationPortName(Text(device.Port))),
        Text(text));
  }
}

void TFlashSession::Log(LogTone tone, std::int32_t device, const std::string& text, bool show) {
  // Only a number: a numeric serial's text is that number.
  Log(tone, TLogDevice{device, device != 0 ? std::to_string(device) : std::string(), {}}, text,
      show);
}

void TFlashSession::PostLogLine(LogTone tone, std::int32_t deviceNumber, const std::string& text) {
  PostDeviceLine(tone, TLogDevice{deviceNumber, {}, {}}, text);
}

void TFlashSession::PostDeviceLine(LogTone tone, const TLogDevice& device,
                                   const std::string& text) {
  // The user sees what went wrong and the bootloader switch; every line goes
  // to the log file. In order, and without holding the worker up.
  const bool show = tone == ltError;
  PostToThreadOf(this, [this, tone, device, text, show] {
    if (device.SerialText.empty()) {
      Log(tone, device.Number, text, show);
    } else {
      Log(tone, device, text, show);
    }
  });
}

void TFlashSession::PostProgress(TDevEntry& device, int percent) {
  PostToThreadOf(this, [this, entry = &device, percent] {
    const auto found = std::find_if(Running.begin(), Running.end(),
                                    [entry](const auto& shown) { return shown->Device == entry; });
    if (found == Running.end() || entry->WriteThread == nullptr) {
      return;
    }
    TProgressShown& shown = **found;
    const qint64 elapsed = shown.Clock.elapsed();
    if (percent < 100 && shown.LastShownMs >= 0 &&
        elapsed - shown.LastShownMs < ProgressIntervalMs) {
      return;
    }
    shown.LastShownMs = elapsed;
    TDeviceProgress progress;
    progress.Library = LibraryName(entry->Kind);
    progress.Serial = QString::fromStdString(entry->SerialText);
    progress.Sector = entry->WriteThread->CurrentSector.load();
    progress.Percent = percent;
    progress.ElapsedMs = elapsed;
    progress.RemainingMs = percent > 0 ? elapsed * (100 - percent) / percent : -1;
    Report.Progress(progress);
  });
}

void TFlashSession::LogDeviceText(LogTone tone, std::int32_t deviceNumber,
                                  const std::string& text) {
  Log(tone, deviceNumber, text, tone == ltError);
}

void TFlashSession::LogDeviceLine(LogTone tone, const TLogDevice& device, const std::string& text) {
  Log(tone, device, text, tone == ltError);
}

void TFlashSession::LogUpdateEnd(LogTone tone, std::int32_t deviceNumber, const std::string& text) {
  Log(tone, deviceNumber, text, false);
}

void TFlashSession::LogDeviceUpdateEnd(LogTone tone, const TLogDevice& device,
                                       const std::string& text) {
  Log(tone, device, text, false);
}

void TFlashSession::DeviceAdded(TDevEntry& entry) {
  Report.Device(MakeDeviceRow(entry));
}

void TFlashSession::DeviceRemoved(TDevEntry& entry) {
  // Gone from the bus: plugged in again, a device that failed is tried anew.
  if (entry.Missing) {
    FailedHere.erase(IdentityKey(entry));
  }
}

void TFlashSession::UpdateStarted(TDevEntry& entry) {
  auto shown = std::make_unique<TProgressShown>();
  shown->Device = &entry;
  shown->Clock.start();
  Running.push_back(std::move(shown));
}

void TFlashSession::UpdateFinished(TDevEntry& entry, const TUpdateOutcome& outcome, bool) {
  std::erase_if(Running, [&entry](const auto& shown) { return shown->Device == &entry; });
  TDeviceResult result = ResultFor(entry);
  result.Ok = outcome.Succeeded();
  result.Code = outcome.ResultCode;
  result.LastResponse = outcome.LastResponse;
  result.ElapsedMs = outcome.ElapsedMs;
  result.SectorsWritten = outcome.SectorsWritten;
  result.SectorsSkipped = outcome.SectorsSkipped;
  result.SectorsProtected = outcome.SectorsProtected;
  result.Message = Text(outcome.Message);
  if (result.Ok) {
    // Not written twice in a run, also when it comes back as its application
    // (which it then stays in, when it was started there on purpose).
    Done.insert(IdentityKey(entry));
    if (Options.StartApplication) {
      Registry.KeepInFirmware(entry.Identity());
    }
  } else {
    FailedHere.insert(IdentityKey(entry));
  }
  AddResult(result);
}

ImageLoadResult TFlashSession::LoadImage(TFirmwareBlockList& blocks, TFirmwareVersion& version,
                                         TImageOrigin& origin) {
  const auto fail = [this](const std::string& line) { PostLogLine(ltError, 0, line); };
  TImageRead read;
  try {
    const bool loaded = Options.Image.isEmpty()
                            ? LoadCarriedFirmwareImage(version, blocks, read, fail)
                            : LoadFirmwareImageFile(Options.Image, version, blocks, read, fail);
    origin = {read.Source, read.Sha256};
    if (!loaded) {
      return ImageLoadResult::Failed;
    }
    // Also at a re-read: the file may have been replaced since it was checked.
    const TImageVerdict verdict = DecideImage(ImagePolicy, Approvals, read.Source, read.Sha256);
    origin.Approved = verdict.Approved;
    if (!verdict.Allowed) {
      fail(verdict.Refusal);
      return ImageLoadResult::Failed;
    }
    return ImageLoadResult::Loaded;
  } catch (const EFirmwareBlockTooBig& error) {
    origin = {read.Source, read.Sha256};
    fail(error.what());
    return ImageLoadResult::Raised;
  }
}

bool TFlashSession::CheckImage() {
  TFirmwareBlockList blocks;
  const bool loaded = LoadImage(blocks, ImageVersion, ImageOrigin) == ImageLoadResult::Loaded;
  FreeFirmwareBlocks(blocks);
  QCoreApplication::sendPostedEvents(this);  // its error lines, if any
  if (loaded) {
    Log(ltNormal, 0,
        (Options.Image.isEmpty()
             ? std::string(MessageText(CurrentLanguage, 26))
             : MessageText(CurrentLanguage, 27) + Options.Image.toStdString() + "\""),
        false);
    Log(ltNormal, 0, FormatMessage(28, ImageVersion.FormatVersion()), false);
  }
  return loaded;
}

void TFlashSession::Scan() {
  if (ScanWanted) {
    // A device told to start its bootloader comes back as the same device:
    // after a device change it is questioned again rather than taken as
    // still listed.
    Registry.ForgetSwitchedDevices();
  }
  ScanWanted = false;
  QEventLoop loop;
  connect(&Registry, &TDeviceRegistry::scanFinished, &loop, &QEventLoop::quit);
  if (Registry.StartScan()) {
    loop.exec();
  }
}

bool TFlashSession::SwitchPending() const {
  return std::any_of(Registry.Devices.begin(), Registry.Devices.end(), [](const auto& entry) {
    return !entry->BootloaderMode && entry->ReconnectRequired;
  });
}

bool TFlashSession::ChosenPresent() const {
  if (Options.All) {
    return static_cast<int>(Registry.Devices.size()) >= std::max(Options.Wait, 1);
  }
  const auto present = [this](std::string TDevEntry::*field, const QString& value) {
    return Listed(Registry.Devices, field, value) != nullptr;
  };
  const int found = static_cast<int>(
      std::count_if(Options.Serials.begin(), Options.Serials.end(),
                    [&](const QString& s) { return present(&TDevEntry::SerialText, s); }) +
      std::count_if(Options.Ports.begin(), Options.Ports.end(),
                    [&](const QString& p) { return present(&TDevEntry::Port, p); }));
  const int named = static_cast<int>(Options.Serials.size() + Options.Ports.size());
  return found == named || (Options.Wait > 0 && found >= Options.Wait);
}

void TFlashSession::Pump(std::chrono::milliseconds limit) {
  QEventLoop loop;
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  loop.exec();
}

bool TFlashSession::WaitForDevices() {
  const bool waits = Options.Wait > 0 || Options.Switch;
  const qint64 deadline = RunClock.elapsed() + qint64{Options.TimeoutSeconds} * 1000;
  Scan();
  while (waits && !Interrupted && (!ChosenPresent() || SwitchPending()) &&
         RunClock.elapsed() < deadline) {
    Pump(WaitingScanInterval);
    if (!Interrupted) {
      Scan();
    }
  }
  return ChosenPresent() && !SwitchPending();
}

TDeviceResult TFlashSession::ResultFor(const TDevEntry& entry) const {
  TDeviceResult result;
  result.Library = LibraryName(entry.Kind);
  result.Serial = QString::fromStdString(entry.SerialText);
  result.Number = entry.SerialNumber;
  result.Port = QString::fromStdString(entry.Port);
  result.PortName = DevicePortName(entry);
  return result;
}

void TFlashSession::AddResult(const TDeviceResult& result) {
  Results.push_back(result);
  Report.Result(result);
  // Named as the device's other lines name it: by its serial text.
  Log(result.Ok ? ltNormal : ltError,
      TLogDevice{result.Number, result.Serial.toStdString(), result.Port.toStdString()},
      result.Message.toStdString(), false);
}

TDeviceResult TFlashSession::UnidentifiedResult(const TScanFailure& failure) const {
  TDeviceResult result;
  result.Library = LibraryName(failure.Device.Kind);
  result.Serial = QString::fromStdString(failure.Device.SerialText);
  result.Number = failure.SerialNumber;
  result.Port = QString::fromStdString(failure.Port);
  result.PortName = StationPortName(result.Port);
  result.Code = rcNotIdentified;
  result.LastResponse = failure.LastResponse;
  // The scan's own words, without the time since it began.
  const QString said =
      Text(FormatMessage(5, failure.ElapsedMs, failure.ResultCode, failure.LastResponse));
  const qsizetype afterTime = said.indexOf(QLatin1Char(')'));
  result.Message = said.mid(afterTime + 1);
  return result;
}

void TFlashSession::SettleUnidentified() {
  std::set<std::string> present;
  for (const TScanFailure& failure : Registry.UnidentifiedDevices()) {
    const std::string key = AppearanceKey(failure);
    present.insert(key);
    if (UnidentifiedSettled.count(key) > 0 ||
        (Options.Command == TFlashCommand::Watch &&
         (!Options.Ports.isEmpty() &&
          !Options.Ports.contains(QString::fromStdString(failure.Port))))) {
      continue;
    }
    if (Options.Command == TFlashCommand::Watch && Options.Count > 0 &&
        static_cast<int>(Results.size()) + RecordsPending + Registry.UpdatesRunning() +
                static_cast<int>(LookingUp.size()) >=
            Options.Count) {
      continue;
    }
    UnidentifiedSettled.insert(key);
    Settle(nullptr, UnidentifiedResult(failure));
  }
  // One that has left the bus has a new appearance when it comes back.
  std::erase_if(UnidentifiedSettled,
                [&present](const std::string& key) { return present.count(key) == 0; });
}

void TFlashSession::Settle(const TDevEntry* entry, const TDeviceResult& result) {
  if (History == nullptr) {
    AddResult(result);
    return;
  }
  // As an update's end: shown once its record is committed.
  ++RecordsPending;
  TUpdateRecord record = MakeUnwrittenRecord(
      entry, result.Serial, result.Code, result.Message,
      {&ImageVersion, ImageOrigin.Source, ImageOrigin.Sha256, ImageOrigin.Approved},
      History->Options().Station);
  if (entry == nullptr) {
    // A device chosen by its port, not found there, or one that could not
    // be identified.
    record.Library = result.Library;
    record.SerialNumber = result.Number;
    record.LastResponse = result.LastResponse;
    record.Port = result.Port;
    record.PortName = StationPortName(result.Port);
  }
  History->Record(record, this, [this, result] {
    --RecordsPending;
    AddResult(result);
  });
}

// A chosen device is written when it can be; otherwise it gets its result
// at once.
void TFlashSession::StartOrSettle(TDevEntry& entry) {
  TDeviceResult result = ResultFor(entry);
  if (!entry.BootloaderMode) {
    result.Code = rcNotInBootloader;
    result.Message = Text(MessageText(CurrentLanguage, entry.ReconnectRequired ? 13 : 11));
    Settle(&entry, result);
    return;
  }
  if (Options.SkipRecorded && History != nullptr && !ImageOrigin.Sha256.empty()) {
    CheckRecorded(entry);
    return;
  }
  WriteOrSkip(entry);
}

void TFlashSession::CheckRecorded(TDevEntry& entry) {
  const std::string key = IdentityKey(entry);
  LookingUp.insert(key);
  // This station's own records prove that the device on the bus is the one
  // it wrote (another station's name only a serial that may be repeated).
  const TLookUpScope scope =
      Options.SkipRecordedAnyStation ? TLookUpScope::AnyStation : TLookUpScope::OwnFile;
  History->LookUpLast(
      SameChipLibraries(entry.Kind), QString::fromStdString(entry.SerialText), this,
      [this, key, identity = entry.Identity()](const THistoryLookup& lookup) {
        LookingUp.erase(key);
        TDevEntry* device = FindDevice(Registry.Devices, identity);
        if (device == nullptr || device->Missing) {
          // Gone meanwhile: watch meets it again when it comes back.
          if (Options.Command == TFlashCommand::Write) {
            TDeviceResult missing = NotFound();
            missing.Serial = QString::fromStdString(identity.SerialText);
            Settle(nullptr, missing);
          }
          return;
        }
        // Only a record that says so: a history that cannot be asked, or a
        // record of another image or of a failure, means writing.
        const std::optional<TUpdateRecord>& last = lookup.Last;
        // And the device must run the image's version: a blank one put in
        // the place of the one written, under its serial, is written.
        if (lookup.Known && last && last->Succeeded() &&
            last->ImageSha256 == QString::fromStdString(ImageOrigin.Sha256) &&
            device->FirmwareVersion.FormatVersion() == ImageVersion.FormatVersion()) {
          TDeviceResult result = ResultFor(*device);
          result.Ok = true;
          result.Skipped = true;
          result.Message =
              Text(FormatMessage(msgRecordedWithImage,
                                 last->StartedAt.toUTC()
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                                     .toStdString(),
                                 last->Station.toStdString()));
          Settle(device, result);
          Done.insert(key);
          return;
        }
        WriteOrSkip(*device);
      },
      scope);
}

void TFlashSession::WriteOrSkip(TDevEntry& entry) {
  TDeviceResult result = ResultFor(entry);
  if (Options.SkipCurrent &&
      entry.FirmwareVersion.FormatVersion() == ImageVersion.FormatVersion()) {
    result.Ok = true;
    result.Skipped = true;
    result.Message = Text(FormatMessage(8, entry.FirmwareVersion.FormatVersion()));
    Settle(&entry, result);
    Done.insert(IdentityKey(entry));
    return;
  }
  Registry.StartUpdate(entry);
}

bool TFlashSession::AtAChosenPort(const TDevEntry& entry) const {
  return Options.Ports.isEmpty() || Options.Ports.contains(QString::fromStdString(entry.Port));
}

void TFlashSession::WaitForUpdates() {
  while (Registry.UpdatesRunning() > 0 || RecordsPending > 0 || !LookingUp.empty()) {
    Pump(WritingPumpInterval);
  }
  QCoreApplication::sendPostedEvents(this);
}

int TFlashSession::Finish(bool nothingToDo) {
  TFlashSummary summary;
  summary.Devices = static_cast<int>(Results.size());
  for (const TDeviceResult& result : Results) {
    if (result.Skipped) {
      ++summary.Skipped;
    } else if (result.Ok) {
      ++summary.Succeeded;
    } else {
      ++summary.Failed;
    }
  }
  summary.ElapsedMs = RunClock.elapsed();
  summary.ExitStatus = Interrupted      ? ExitInterrupted
                       : nothingToDo    ? ExitNothingToDo
                       : summary.Failed ? ExitFailed
                                        : ExitSucceeded;
  Report.Summary(summary);
  return summary.ExitStatus;
}

int TFlashSession::RunList() {
  Scan();
  return Registry.Devices.empty() ? ExitNothingToDo : ExitSucceeded;
}

// Every chosen device gets one result, recorded in the history, and the
// exit status follows the results: a device not found or not in its
// bootloader has failed. Nothing to do is when no device was chosen (none
// present for --all) or --wait gave up, and then nothing is tried.
int TFlashSession::RunWrite() {
  if (!CheckImage()) {
    return ExitUsage;
  }
  const bool ready = WaitForDevices();
  if (Interrupted) {
    return Finish(false);
  }
  if (Options.Wait > 0 && !ready) {
    Log(ltError, 0,
        "--wait: " + std::to_string(Registry.Devices.size()) + " of " +
            std::to_string(Options.Wait) + " devices present",
        true);
    return Finish(true);
  }
  std::vector<TDevEntry*> chosen;
  if (Options.All) {
    for (const auto& entry : Registry.Devices) {
      chosen.push_back(entry.get());
    }
  } else {
    // By serial, then by port; a device named both ways is written once.
    const auto choose = [this, &chosen](std::string TDevEntry::*field, const QString& value,
                                        bool byPort) {
      if (TDevEntry* found = Listed(Registry.Devices, field, value)) {
        if (std::find(chosen.begin(), chosen.end(), found) == chosen.end()) {
          chosen.push_back(found);
        }
        return;
      }
      // There, but it could not be opened or identified.
      const auto& unidentified = Registry.UnidentifiedDevices();
      const auto failed =
          std::find_if(unidentified.begin(), unidentified.end(), [&](const TScanFailure& f) {
            return QString::fromStdString(byPort ? f.Port : f.Device.SerialText) == value;
          });
      if (failed != unidentified.end()) {
        if (UnidentifiedSettled.insert(AppearanceKey(*failed)).second) {
          Settle(nullptr, UnidentifiedResult(*failed));
        }
        return;
      }
      TDeviceResult missing = NotFound();
      (byPort ? missing.Port : missing.Serial) = value;
      if (byPort) {
        missing.PortName = StationPortName(value);
      }
      Settle(nullptr, missing);
    };
    for (const QString& serial : Options.Serials) {
      choose(&TDevEntry::SerialText, serial, false);
    }
    for (const QString& port : Options.Ports) {
      choose(&TDevEntry::Port, port, true);
    }
  }
  if (Options.All) {
    SettleUnidentified();
  }
  if (chosen.empty() && Options.All && UnidentifiedSettled.empty()) {
    return Finish(true);
  }
  for (TDevEntry* entry : chosen) {
    StartOrSettle(*entry);
  }
  WaitForUpdates();
  return Finish(false);
}

int TFlashSession::RunWatch() {
  if (!CheckImage()) {
    return ExitUsage;
  }
  const auto enough = [this] {
    return Options.Count > 0 && static_cast<int>(Results.size()) >= Options.Count;
  };
  qint64 nextScan = 0;
  while (!Interrupted && !enough()) {
    if (ScanWanted || RunClock.elapsed() >= nextScan) {
      Scan();
      nextScan = RunClock.elapsed() + WaitingScanInterval.count() * 4;
      if (!Interrupted) {
        SettleUnidentified();
      }
      for (const auto& entry : Registry.Devices) {
        const bool busy = entry->WriteThread != nullptr || LookingUp.count(IdentityKey(*entry)) > 0;
        // Ctrl-C during the scan: nothing more is started.
        if (!Interrupted && !busy && !Done.count(IdentityKey(*entry)) &&
            !FailedHere.count(IdentityKey(*entry)) && entry->BootloaderMode &&
            AtAChosenPort(*entry) &&
            static_cast<int>(Results.size()) + RecordsPending + Registry.UpdatesRunning() +
                    static_cast<int>(LookingUp.size()) <
                (Options.Count > 0 ? Options.Count : INT32_MAX)) {
          StartOrSettle(*entry);
        }
      }
    }
    Pump(WritingPumpInterval);
  }
  WaitForUpdates();
  return Finish(false);
}

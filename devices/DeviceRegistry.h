// The devices the window knows: their entries and panels, the scan cycle
// that finds them, and the start and end of their firmware updates.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <QObject>

#include "app/language/Language.h"
#include "devices/DeviceWindow.h"
#include "devices/entry/DeviceList.h"

class QAbstractButton;
class TReadVersion;
class TWriteThread;

class TDeviceRegistry : public QObject {
  Q_OBJECT

 public:
  explicit TDeviceRegistry(IDeviceWindow& window);
  // Closes and frees every entry; Shutdown must have run.
  ~TDeviceRegistry() override;

  // Starts a scan unless one runs; true in both cases.
  bool StartScan();
  bool ScanRunning() const { return ScanThread != nullptr; }

  // The handler of every panel's update button.
  void UpdateButtonClick(QAbstractButton* sender);
  void StartUpdate(TDevEntry& entry);

  // The status line of the entry's panel; nothing for an entry without one.
  void SetDeviceStatus(TDevEntry& entry, const std::string& text, LogTone tone);

  // The window is closing: asks every thread to stop, serves their pending
  // requests until all have ended, then closes and frees every entry.
  void Shutdown();

  TDeviceList Devices;
  std::recursive_mutex DeviceListLock;

 signals:
  // Emitted when a scan's results have been taken over (tests wait on it).
  void scanFinished();
  // Emitted when an update's result has been shown.
  void updateFinished(std::int32_t serialNumber, std::int32_t resultCode);

 private:
  void ScanThreadTerminate(TReadVersion* thread);
  void WriteThreadTerminate(TWriteThread* thread);
  void CreateDevicePanel(TDevEntry& entry);
  void AdoptNewDevice(std::unique_ptr<TDevEntry> entry);
  void RemoveMissingIdleEntries();
  void UpdateDeviceAreaHeight();
  template <class... Args>
  void LogMessage(LogTone tone, std::int32_t device, int message, const Args&... args) {
    Window.LogDeviceText(tone, device, FormatMessage(message, args...));
  }

  IDeviceWindow& Window;
  TReadVersion* ScanThread = nullptr;
  bool Closing = false;
};

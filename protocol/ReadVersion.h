// SPDX-License-Identifier: Apache-2.0
// One device scan, in a thread of its own: lists the devices of every link
// (the kernel's serial driver, then both driver libraries; a device is listed
// once), marks listed devices that have gone, and questions every new device. The window adopts
// what it found when the thread has ended. A device that cannot be questioned fails alone: the
// others are still identified and handed over.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <QThread>

#include "link/DeviceList.h"
#include "messages/Language.h"
#include "protocol/Exchanges.h"
#include "protocol/LoaderPacket.h"

class IWorkerHost;
class TWriteThread;

// A new device that could not be questioned, and why.
struct TScanFailure {
  TDeviceIdentity Device;
  std::string Node;  // kernel serial link: the node it was listed at
  std::int32_t SerialNumber;
  std::uint32_t ResultCode;
  std::uint32_t LastResponse;  // of this device's exchanges, 0 when none
  std::int32_t ElapsedMs;      // since the scan began
  std::string Port;            // the USB port, where the link tells it
};

// A device that was listed before, as this scan listed it: where it is now.
struct TListedPlace {
  TDeviceIdentity Device;
  std::string Node;  // kernel serial link: its node now
  std::string Port;  // its port now, where the link tells it
};

class TReadVersion : public QThread {
  Q_OBJECT

 public:
  // Result codes of a scan.
  static constexpr std::uint32_t rcOpenFailed = 7;
  static constexpr std::uint32_t rcNoAnswer = 8;

  TReadVersion(IWorkerHost& host, TDeviceList& knownDevices, std::recursive_mutex& deviceListLock);
  ~TReadVersion() override;

  // False: a device in firmware mode is identified but not asked to start
  // its bootloader (set before the thread starts).
  bool SwitchFirmwareDevices = true;
  // Devices left in their firmware all the same (set before the thread
  // starts): those that were sent to their application on purpose.
  std::vector<TDeviceIdentity> KeptInFirmware;

  // The window is closing: finish as fast as possible, talking to no device.
  void Abandon() { Abandoned = true; }

  // Test hook: runs in the scan, under the device-list lock, between finding
  // the running update of a vanished device and asking it to stop.
  static inline std::atomic<void (*)(TWriteThread*)> BeforeStopRequest{nullptr};

  // Read by the window after the run. ResultCode is that of the first
  // device that failed (0 when none did).
  std::uint32_t ResultCode = 0;
  // Code of the last bootloader reply with a well-formed header that the scan
  // received (0 when none): what message 5 shows next to a failure.
  std::uint32_t LastResponse = 0;
  std::int32_t ElapsedMs = 0;
  TDeviceList NewDevices;              // identified completely; owned until the window adopts them
  std::vector<TScanFailure> Failures;  // in list order
  // Every known device that this scan listed again (gone ones that came
  // back included); they are not questioned again.
  std::vector<TListedPlace> KnownPlaces;

 protected:
  void run() override { Execute(); }

 private:
  void Execute();
  void ScanDevices();
  void EnumerateKernelSerial();
  void EnumerateFtdi();
  void EnumerateNxUsb();
  // True when the kernel link listed a device with this serial text.
  bool HeldByKernelSerial(const std::string& serial) const;
  void ReconcileWithKnownDevices();
  void IdentifyNewDevices();
  // 0, or the result code of the failure.
  std::uint32_t IdentifyDevice(TDevEntry& entry);
  bool ProbeLoader(TDevEntry& entry);
  bool ProbeFirmware(TDevEntry& entry);
  void ReadLoaderInfo(TDevEntry& entry);
  bool StartBootLoader(TDevEntry& entry);

  // One info exchange: the constant request for `code`, then one read into
  // the zero-filled buffer. Returns the bytes read, or -1 when the request
  // could not be written.
  int InfoExchange(TDevEntry& entry, LoaderCommand code, const TExchangeLimits& limits);
  bool InfoAccepted();
  std::uint32_t Read(TDevEntry& entry, std::uint8_t* buffer, std::uint32_t maxBytes,
                     std::uint32_t timeoutMs);
  bool Write(TDevEntry& entry, const std::uint8_t* data, std::uint32_t count);

  void PostLog(LogTone tone, const TLogDevice& device, const std::string& text);
  template <class... Args>
  void PostMessage(LogTone tone, const TLogDevice& device, int message, const Args&... args) {
    PostLog(tone, device, FormatMessage(message, args...));
  }
  // Runs one step of the scan; an error raised inside ends that step and is
  // logged with message 36.
  template <class Step>
  void Guarded(Step&& step);

  IWorkerHost& Host;
  TDeviceList& KnownDevices;
  std::recursive_mutex& DeviceListLock;
  std::atomic<bool> Abandoned = false;

  std::uint32_t StartTick = 0;
  std::string LogText;
  LogTone LogLevel = ltNormal;
  TLogDevice LogDevice;

  std::uint32_t DeviceLastResponse = 0;  // LastResponse of the device being questioned

  std::uint8_t InfoBuffer[1024] = {};
  std::uint32_t InfoBytes = 0;
};

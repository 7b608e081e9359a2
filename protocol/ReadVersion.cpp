// SPDX-License-Identifier: Apache-2.0
#include "protocol/ReadVersion.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "link/DeviceChannel.h"
#include "link/DriverApi.h"
#include "link/DriverChecks.h"
#include "link/KernelSerialList.h"
#include "link/PortNames.h"
#include "link/TickCount.h"
#include "protocol/ReplyRules.h"
#include "protocol/TextCommands.h"
#include "protocol/ThreadHandOff.h"
#include "protocol/WorkerHost.h"
#include "protocol/WriteProcess.h"

namespace {

// Finds the attached devices, compares them with the known ones and questions the new ones on a
// worker thread. The steps of ScanDevices hand over through NewDevices: enumeration fills it,
// reconciliation takes out what is already known, and identification moves devices that fail into
// Failures. Kernel serial devices have to be listed first, because the FTDI pass looks them up
// there to avoid listing a device twice. InfoExchange leaves its reply in InfoBuffer and
// InfoBytes, so a reply must be examined before the next exchange overwrites it.
constexpr int MaxFtdiRounds = 50;
// With MaxFtdiRounds this bounds the pauses at 50 times 100 ms, 5 seconds in all, plus the time of
// the library calls.
constexpr std::uint32_t FtdiRoundPauseMs = 100;
constexpr std::uint16_t FtdiDeviceCode = 0xFFFF;
constexpr std::uint32_t NxUsbSizingPreset = 5;
// Must not be smaller than kStartBootLoaderExchange.MaxBytes, the size that StartBootLoader allows
// Read to fill.
constexpr std::size_t StartReplyRoom = 1024;
// More devices than any bus holds: a larger count is a driver fault, not a
// list to make room for.
constexpr std::uint32_t MaxListedDevices = 1024;

// The library lists a device that another process holds (the kernel's
// serial driver, say) as opened and tells neither its serial nor its
// description: it is not still being described, and it is no device the
// library can serve.
bool HeldElsewhere(const FtDeviceListInfoNode& node) {
  return (node.Flags & FtdiFlagOpened) != 0 && node.SerialNumber[0] == '\0' &&
         node.Description[0] == '\0';
}

}  // namespace

TReadVersion::TReadVersion(IWorkerHost& host, TDeviceList& knownDevices,
                           std::recursive_mutex& deviceListLock)
    : Host(host), KnownDevices(knownDevices), DeviceListLock(deviceListLock) {
  MarkHandOffAtThreadEnd(this);
}

TReadVersion::~TReadVersion() {
  // Waits while the members that Execute works on still exist.
  wait();
  NXFW_HAPPENS_AFTER(this);
}

void TReadVersion::Execute() {
  MarkHandOffAfterEndSignal(this);
  PrepareDeviceThreadTiming();
  ResultCode = 0;
  LastResponse = 0;
  StartTick = GetTickCount32();
  ScanDevices();
  // Pairs with NXFW_HAPPENS_AFTER in the destructor, so it has to follow the last write of the
  // scan's results.
  NXFW_HAPPENS_BEFORE(this);
}

// Runs one step and turns an exception from it into message 36, so that the next step still runs.
// Something thrown that is not a std::exception is reported with an empty text.
template <class Step>
void TReadVersion::Guarded(Step&& step) {
  std::string error;
  bool failed = false;
  try {
    step();
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  } catch (...) {
    failed = true;
  }
  if (failed) {
    PostMessage(ltError, {}, 36, error);
  }
}

void TReadVersion::ScanDevices() {
  // The enumerations share one guard: when one throws, those after it are skipped, but the entries
  // already in NewDevices still go through the next two steps.
  Guarded([this] {
    EnumerateKernelSerial();
    EnumerateFtdi();
    EnumerateNxUsb();
  });
  Guarded([this] { ReconcileWithKnownDevices(); });
  Guarded([this] { IdentifyNewDevices(); });
  // Unsigned subtraction survives a wrap of the tick count: a start of 0xFFFFFFF0 and an end of
  // 0x10 give 32 ms.
  ElapsedMs = static_cast<std::int32_t>(GetTickCount32() - StartTick);
}

void TReadVersion::IdentifyNewDevices() {
  // The loop head does not advance, because erase already returns the following element; only a
  // success steps on.
  for (auto it = NewDevices.begin(); it != NewDevices.end() && !Abandoned;) {
    TDevEntry& entry = **it;
    // Cleared for each device so that a failure record cannot carry the response of the device
    // before it. LastResponse is not reset here and spans the scan.
    DeviceLastResponse = 0;
    const std::uint32_t result = IdentifyDevice(entry);
    if (result == 0) {
      ++it;
      continue;
    }
    // Copies what the report needs before the erase below destroys the entry.
    Failures.push_back({entry.Identity(), entry.Node, entry.SerialNumber, result,
                        DeviceLastResponse, static_cast<std::int32_t>(GetTickCount32() - StartTick),
                        entry.Port});
    // The first failure sets the result of the whole scan; later ones appear only in Failures.
    if (ResultCode == 0) {
      ResultCode = result;
    }
    it = NewDevices.erase(it);
  }
}

// Repeats the listing until no device is still being described. If the rounds run out or the scan
// is abandoned first, no FTDI device is added at all, rather than part of a list.
void TReadVersion::EnumerateFtdi() {
  if (!FtdiAvailable()) {
    return;
  }
  std::vector<FtDeviceListInfoNode> nodes;
  bool complete = false;
  for (int round = 0; round < MaxFtdiRounds && !complete && !Abandoned; ++round) {
    std::uint32_t count = 0;
    // Has to be called again in every round: this call builds the library's list, and
    // FT_GetDeviceInfoList only copies out what was built.
    if (FtdiApi.FT_CreateDeviceInfoList(&count) != 0) {
      PostMessage(ltError, {}, 37);
      return;
    }
    if (count == 0) {
      return;
    }
    if (count > MaxListedDevices) {
      PostMessage(ltError, {}, 37);
      return;
    }
    nodes.assign(count, FtDeviceListInfoNode{});
    if (FtdiApi.FT_GetDeviceInfoList(nodes.data(), &count) != 0) {
      PostMessage(ltError, {}, 37);
      return;
    }
    // The driver may have fewer devices by now; never trust more than we gave.
    nodes.resize(std::min<std::size_t>(count, nodes.size()));
    complete = true;
    for (const auto& node : nodes) {
      // A device held elsewhere may stay without a description, so waiting for it could use up
      // every round and lose the other devices too.
      if (node.Description[0] == '\0' && !HeldElsewhere(node)) {
        // The driver is still describing a device that has just arrived.
        complete = false;
        break;
      }
    }
    if (!complete) {
      SleepMs(FtdiRoundPauseMs);
    }
  }
  if (!complete) {
    return;
  }
  for (const auto& node : nodes) {
    if (FieldText(node.Description) == OurFtdiDescription) {
      const std::string serial(FieldText(node.SerialNumber));
      // The library lists a device that the kernel's serial driver holds but
      // cannot open it: that device is served by the kernel link.
      if (HeldByKernelSerial(serial)) {
        continue;
      }
      auto entry = std::make_unique<TDevEntry>(serial.c_str(), FtdiDeviceCode, dkFtdi);
      // The library tells no USB path; its location id stands for the port.
      entry->Port = FtdiLocationPort(node.LocId);
      NewDevices.push_back(std::move(entry));
    }
  }
}

// These entries get the same device code as those from the FTDI library; Kind is what tells the
// two links apart.
void TReadVersion::EnumerateKernelSerial() {
  for (TKernelSerialDevice& device : ListKernelSerialDevices()) {
    auto entry = std::make_unique<TDevEntry>(device.Serial.c_str(), FtdiDeviceCode, dkKernelSerial);
    entry->Node = std::move(device.Node);
    entry->Port = std::move(device.Port);
    NewDevices.push_back(std::move(entry));
  }
}

// Compares the texts and not the numbers, since every serial that is not a decimal number reads as
// -1.
bool TReadVersion::HeldByKernelSerial(const std::string& serial) const {
  return std::any_of(NewDevices.begin(), NewDevices.end(), [&serial](const auto& entry) {
    return entry->Kind == dkKernelSerial && entry->SerialText == serial;
  });
}

void TReadVersion::EnumerateNxUsb() {
  if (!NxUsbAvailable()) {
    return;
  }
  std::uint32_t count = NxUsbSizingPreset;
  // Without a buffer the call serves only to learn the count, which then sizes the records for the
  // second call.
  if (NxUsbApi.SV_GetListDevices(NxUsbListFlags, nullptr, &count) != 0) {
    PostMessage(ltError, {}, 37);
    return;
  }
  if (count == 0) {
    return;
  }
  if (count > MaxListedDevices) {
    PostMessage(ltError, {}, 37);
    return;
  }
  std::vector<NxUsbDeviceRecord> records(count);
  std::uint32_t filled = count;
  if (NxUsbApi.SV_GetListDevices(NxUsbListFlags, records.data(), &filled) != 0) {
    PostMessage(ltError, {}, 37);
    return;
  }
  // The library never lists more than it was given room for; do not trust it.
  records.resize(std::min(filled, count));
  for (const auto& record : records) {
    const std::string serial(record.SerialText());
    NewDevices.push_back(std::make_unique<TDevEntry>(serial.c_str(), record.DeviceCode(), dkNxUsb));
  }
}

void TReadVersion::ReconcileWithKnownDevices() {
  std::string error;
  bool failed = false;
  {
    // Held over the whole walk, so that another thread that takes the same lock cannot change the
    // list or a WriteThread between the test and RequestStop.
    std::lock_guard lock(DeviceListLock);
    try {
      for (const auto& known : KnownDevices) {
        const TDeviceIdentity identity = known->Identity();
        if (const TDevEntry* listed = FindDevice(NewDevices, identity)) {
          // The place is saved first, because `listed` points into NewDevices and RemoveDevice
          // takes that entry out.
          KnownPlaces.push_back({identity, listed->Node, listed->Port});
          RemoveDevice(NewDevices, identity);
          continue;
        }
        if (TWriteThread* update = known->WriteThread) {
          if (const auto hook = BeforeStopRequest.load()) {
            hook(update);
          }
          // Only asks the update to stop; the walk does not wait for it here while holding the
          // lock.
          update->RequestStop();
        }
        // The entry stays in KnownDevices and is only marked.
        known->Missing = true;
      }
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
    }
  }
  // Never post while holding the lock: the window takes it too.
  if (failed) {
    PostMessage(ltError, {}, 36, error);
  }
}

// Tries the bootloader first and the running firmware second. A device that answers either probe
// counts as identified and gives 0, even when the later switch to the bootloader fails. All three
// outcomes of the probes pass through the DeviceClose at the end.
std::uint32_t TReadVersion::IdentifyDevice(TDevEntry& entry) {
  if (!DeviceOpen(entry)) {
    if (const std::string refusal = DeviceOpenRefusal(entry); !refusal.empty()) {
      PostLog(ltError, entry.LogDevice(), refusal);
    }
    return rcOpenFailed;
  }
  std::uint32_t result = 0;
  if (ProbeLoader(entry)) {
    entry.BootloaderMode = true;
    ReadLoaderInfo(entry);
  } else if (ProbeFirmware(entry)) {
    const bool kept = std::find(KeptInFirmware.begin(), KeptInFirmware.end(), entry.Identity()) !=
                      KeptInFirmware.end();
    // The order matters: StartBootLoader sends a command to the device, so it comes last and is
    // not reached when switching is off or the device is to be kept in firmware.
    entry.ReconnectRequired = SwitchFirmwareDevices && !kept && StartBootLoader(entry);
  } else {
    result = rcNoAnswer;
  }
  DeviceClose(entry);
  return result;
}

// Gives 0 for an abandoned scan and for a negative count from the channel, so callers have a
// single value for "nothing came".
std::uint32_t TReadVersion::Read(TDevEntry& entry, std::uint8_t* buffer, std::uint32_t maxBytes,
                                 std::uint32_t timeoutMs) {
  if (Abandoned) {
    return 0;
  }
  const std::int32_t count = DeviceRead(entry, buffer, maxBytes, timeoutMs);
  return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

bool TReadVersion::Write(TDevEntry& entry, const std::uint8_t* data, std::uint32_t count) {
  return !Abandoned && DeviceWrite(entry, data, count);
}

// Returns -1 when the request could not be sent, otherwise the number of bytes read, which may be
// 0. The buffer and count are cleared first, so a failed exchange does not leave the previous
// reply to be taken for its own.
int TReadVersion::InfoExchange(TDevEntry& entry, LoaderCommand code,
                               const TExchangeLimits& limits) {
  const THeaderBytes request = BuildConstantRequest(code);
  std::memset(InfoBuffer, 0, sizeof InfoBuffer);
  InfoBytes = 0;
  if (!Write(entry, request.data(), request.size())) {
    return -1;
  }
  InfoBytes = Read(entry, InfoBuffer, limits.MaxBytes, limits.TimeoutMs);
  // A reply shorter than 14 bytes, or one whose HeaderLength is not 14, has no usable code, and
  // the recorded responses keep their earlier values.
  if (InfoBytes >= kPacketHeaderSize) {
    const TLoaderPacket header = DecodeHeader(
        std::span<const std::uint8_t, kPacketHeaderSize>(InfoBuffer, kPacketHeaderSize));
    if (header.HeaderLength == kPacketHeaderSize) {
      LastResponse = header.Code;
      DeviceLastResponse = header.Code;
    }
  }
  return static_cast<int>(InfoBytes);
}

bool TReadVersion::InfoAccepted() {
  return InfoReplyAccepted(InfoBuffer, InfoBytes);
}

// Silence, a failed write and a refusal all give false, which sends IdentifyDevice on to
// ProbeFirmware.
bool TReadVersion::ProbeLoader(TDevEntry& entry) {
  if (InfoExchange(entry, lcReadFirmwareVersion, kReadFirmwareVersionExchange) < 0 ||
      !InfoAccepted()) {
    return false;
  }
  entry.FirmwareVersion.Parse(InfoReplyText(InfoBuffer, InfoBytes).c_str());
  return true;
}

// Lends the device's operations to the shared probe as callables. Each one tests Abandoned, so
// attempts still to come after a cancelled scan do not touch the device. The probe returns 0 when
// no attempt succeeded.
bool TReadVersion::ProbeFirmware(TDevEntry& entry) {
  const int attempt = RunFirmwareVersionProbe(
      [&](const std::uint8_t* data, std::uint32_t count) { return Write(entry, data, count); },
      [&](std::uint8_t* buffer, std::uint32_t maxBytes, std::uint32_t timeoutMs) {
        return Read(entry, buffer, maxBytes, timeoutMs);
      },
      [&] {
        if (!Abandoned) {
          DeviceDiscardQueued(entry);
        }
      },
      entry.FirmwareVersion);
  return attempt != 0;
}

// Both answers are optional: a field whose request fails or is refused keeps its value, and the
// device still counts as identified.
void TReadVersion::ReadLoaderInfo(TDevEntry& entry) {
  if (InfoExchange(entry, lcReadLoaderVersion, kReadLoaderVersionExchange) >= 0 && InfoAccepted()) {
    entry.BootloaderVersion.Parse(InfoReplyText(InfoBuffer, InfoBytes).c_str());
  }
  const int read = InfoExchange(entry, lcReadProcessorId, kReadProcessorIdExchange);
  if (read < 0) {
    return;
  }
  // Also covers a read of 0 bytes. A reply with a full header that is not accepted is passed over
  // without a message.
  if (read < static_cast<int>(kPacketHeaderSize)) {
    PostMessage(ltError, {}, 38);
    return;
  }
  if (InfoAccepted()) {
    entry.ProcessorId = InfoReplyProcessorId(InfoBuffer, InfoBytes);
  }
}

// True only when the device confirms the start, which makes IdentifyDevice set ReconnectRequired.
// The other outcomes are logged and give false.
bool TReadVersion::StartBootLoader(TDevEntry& entry) {
  const TLogDevice device = entry.LogDevice();
  PostMessage(ltNormal, device, 39);
  if (!Write(entry, kStartBootLoaderCommand.data(), kStartBootLoaderCommand.size())) {
    PostMessage(ltError, device, 37);
    return false;
  }
  // Room for a terminating zero after the longest reply.
  std::vector<std::uint8_t> reply(StartReplyRoom + 1, 0);
  const std::uint32_t read = Read(entry, reply.data(), kStartBootLoaderExchange.MaxBytes,
                                  kStartBootLoaderExchange.TimeoutMs);
  const TStartReplyResult result = ClassifyStartReply(reply, read);
  switch (result.Kind) {
    case StartReply::NoReply:
      PostMessage(ltError, device, 43);
      return false;
    case StartReply::Started:
      PostMessage(ltNormal, device, 40);
      return true;
    case StartReply::Refused:
      PostMessage(ltError, device, 41);
      return false;
    case StartReply::Unknown:
      PostMessage(ltError, device, 42, result.Text);
      return false;
  }
  // Reached only for a Kind outside the four cases.
  return false;
}

// Keeps the line in the members and posts it from there, so they hold the latest line until the
// next call replaces it.
void TReadVersion::PostLog(LogTone tone, const TLogDevice& device, const std::string& text) {
  LogText = text;
  LogLevel = tone;
  LogDevice = device;
  Host.PostDeviceLine(LogLevel, LogDevice, LogText);
}

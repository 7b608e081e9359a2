// SPDX-License-Identifier: Apache-2.0
#include "tests/link/ScriptedDevice.h"

#include <QLibrary>
#include <cstring>

namespace {

constexpr DriverStatus StatusFailed = 4;

// The driver tables hold plain function pointers with no room for a context, so the functions
// below find the script through this one pointer. It is not owned and is set only between the
// constructor and the destructor of TScriptedDeviceTables.
IDeviceScript* Script = nullptr;
int Handle = 0;  // the address is the handle the driver gives out

DriverStatus CreateDeviceInfoList(std::uint32_t* count) {
  *count = 1;
  return StatusOk;
}

// With a room of 0 no node is written, yet the count still goes back as 1. Resetting the node
// first leaves every field but the serial and the description at its default.
DriverStatus GetDeviceInfoList(FtDeviceListInfoNode* nodes, std::uint32_t* count) {
  if (*count >= 1) {
    nodes[0] = FtDeviceListInfoNode{};
    std::strcpy(nodes[0].SerialNumber, ScriptedDeviceSerial);
    std::strcpy(nodes[0].Description, "Navrix");
  }
  *count = 1;
  return StatusOk;
}

// The arguments that select a device are ignored, since only the script decides whether opening
// works. On failure the handle is cleared, so a caller's old value cannot pass for an open device.
DriverStatus OpenEx(void*, std::uint32_t, void** handle) {
  if (!Script->Open()) {
    *handle = nullptr;
    return StatusFailed;
  }
  *handle = &Handle;
  return StatusOk;
}

DriverStatus Close(void*) {
  Script->Close();
  return StatusOk;
}

// The count is zeroed before the script runs, so a script that fails without setting it reports 0
// bytes rather than whatever the caller's variable held.
DriverStatus Write(void*, void* buffer, std::uint32_t count, std::uint32_t* written) {
  *written = 0;
  return Script->Write(std::span(static_cast<const std::uint8_t*>(buffer), count), *written);
}

DriverStatus GetStatus(void*, std::uint32_t* rx, std::uint32_t* tx, std::uint32_t* event) {
  *rx = 0;
  *tx = 0;
  *event = 0;
  return Script->Waiting(*rx);
}

DriverStatus Read(void*, void* buffer, std::uint32_t count, std::uint32_t* read) {
  *read = 0;
  return Script->Read(std::span(static_cast<std::uint8_t*>(buffer), count), *read);
}

DriverStatus NothingListed(std::uint32_t, void*, std::uint32_t* count) {
  *count = 0;
  return StatusOk;
}

// Instantiated with the parameter list of the table slot it fills. It writes through no pointer,
// so it suits only calls without results to hand back.
template <class... Args>
DriverStatus Succeeds(Args...) {
  return StatusOk;
}

DriverStatus SvOpenDevice(std::uint16_t, const char*, void** handle) {
  if (!Script->Open()) {
    *handle = nullptr;
    return StatusFailed;
  }
  *handle = &Handle;
  return StatusOk;
}

DriverStatus SvCloseDevice(void** handle) {
  Script->Close();
  *handle = nullptr;
  return StatusOk;
}

DriverStatus SvWrite(void*, const void* data, std::uint32_t count, std::uint32_t* written) {
  *written = 0;
  return Script->Write(std::span(static_cast<const std::uint8_t*>(data), count), *written);
}

// The library waits by the time-outs set at open; the script answers at once.
DriverStatus SvRead(void*, void* buffer, std::uint32_t maxBytes, std::uint32_t* read) {
  *read = 0;
  return Script->Read(std::span(static_cast<std::uint8_t*>(buffer), maxBytes), *read);
}

}  // namespace

// Both tables are copied in the initializer list, before the body overwrites them. The entries are
// positional: Close and Succeeds<void*> have the same type, as do Read and Write, so swapping
// either pair would still compile.
TScriptedDeviceTables::TScriptedDeviceTables(IDeviceScript& script)
    : SavedFtdi(FtdiApi), SavedNxUsb(NxUsbApi), Placeholder(std::make_unique<QLibrary>()) {
  Script = &script;
  FtdiApi = TFtdiApi{Placeholder.get(),
                     &Close,
                     &Succeeds<void*>,
                     &Read,
                     &Write,
                     &Succeeds<void*, std::uint32_t, std::uint32_t>,
                     &GetStatus,
                     &CreateDeviceInfoList,
                     &GetDeviceInfoList,
                     &OpenEx};
  NxUsbApi = TNxUsbApi{Placeholder.get(),
                       &NothingListed,
                       &SvOpenDevice,
                       &SvCloseDevice,
                       &SvRead,
                       &SvWrite,
                       &Succeeds<void*, std::uint32_t>,
                       &Succeeds<void*, std::uint32_t, std::uint32_t>};
}

// The tables go back before Script is cleared and before Placeholder is destroyed, so no entry is
// left pointing at either.
TScriptedDeviceTables::~TScriptedDeviceTables() {
  FtdiApi = SavedFtdi;
  NxUsbApi = SavedNxUsb;
  Script = nullptr;
}

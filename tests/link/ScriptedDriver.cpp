// SPDX-License-Identifier: Apache-2.0
#include "tests/link/ScriptedDriver.h"

#include <QLibrary>

namespace {

constexpr DriverStatus StatusFailed = 4;  // what a driver answers for a device it cannot reach

IListingScript* Script = nullptr;

DriverStatus CreateDeviceInfoList(std::uint32_t* count) {
  return Script->FtdiCount(*count);
}

// The count is passed by reference in both directions, with no check against the room: the script
// sees what the caller offered and may answer with a larger number.
DriverStatus GetDeviceInfoList(FtDeviceListInfoNode* nodes, std::uint32_t* count) {
  return Script->FtdiNodes(nodes, *count);
}

DriverStatus GetListDevices(std::uint32_t, void* records, std::uint32_t* count) {
  return Script->NxUsbList(static_cast<NxUsbDeviceRecord*>(records), *count);
}

// Written out instead of using Fails because the handle has to be cleared as well.
DriverStatus FtOpenEx(void*, std::uint32_t, void** handle) {
  *handle = nullptr;
  return StatusFailed;
}

DriverStatus SvOpenDevice(std::uint16_t, const char*, void** handle) {
  *handle = nullptr;
  return StatusFailed;
}

DriverStatus SvCloseDevice(void** handle) {
  *handle = nullptr;
  return StatusFailed;
}

// Leaves output arguments untouched: after a failed read, write or status call the caller's counts
// keep their earlier values, and only the status tells of the failure.
template <class... Args>
DriverStatus Fails(Args...) {
  return StatusFailed;
}

}  // namespace

// Script is set before the tables point at functions that dereference it. Placeholder is a
// QLibrary made without a file name, and both tables share it.
TScriptedDriverTables::TScriptedDriverTables(IListingScript& script)
    : SavedFtdi(FtdiApi), SavedNxUsb(NxUsbApi), Placeholder(std::make_unique<QLibrary>()) {
  Script = &script;
  FtdiApi = TFtdiApi{Placeholder.get(),
                     &Fails<void*>,
                     &Fails<void*>,
                     &Fails<void*, void*, std::uint32_t, std::uint32_t*>,
                     &Fails<void*, void*, std::uint32_t, std::uint32_t*>,
                     &Fails<void*, std::uint32_t, std::uint32_t>,
                     &Fails<void*, std::uint32_t*, std::uint32_t*, std::uint32_t*>,
                     &CreateDeviceInfoList,
                     &GetDeviceInfoList,
                     &FtOpenEx};
  NxUsbApi = TNxUsbApi{Placeholder.get(),
                       &GetListDevices,
                       &SvOpenDevice,
                       &SvCloseDevice,
                       &Fails<void*, void*, std::uint32_t, std::uint32_t*>,
                       &Fails<void*, const void*, std::uint32_t, std::uint32_t*>,
                       &Fails<void*, std::uint32_t>,
                       &Fails<void*, std::uint32_t, std::uint32_t>};
}

// Runs before the members are destroyed, so the saved tables are back in place while Placeholder
// still exists.
TScriptedDriverTables::~TScriptedDriverTables() {
  FtdiApi = SavedFtdi;
  NxUsbApi = SavedNxUsb;
  Script = nullptr;
}

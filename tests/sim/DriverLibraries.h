// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two stand-in driver libraries, loaded the way the application loads
// them: dlopen of the library file and dlsym of every entry point by name.
// The declarations are the test's own reading of the driver contract.

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "tests/sim/SimBus.h"

namespace nxfw::testkit {

// Loads each driver library at run time and offers its entry points as typed function pointers.
// They are null until load() has returned true, so it must run before any call through them. The
// node struct is filled in place by FT_GetDeviceInfoList, so its field order and sizes must match
// the library's own. Nothing here closes the module, so the library stays loaded after the struct
// is gone.
struct FtDeviceListInfoNode {
  uint32_t Flags;
  uint32_t Type;
  uint32_t ID;
  uint32_t LocId;
  char SerialNumber[16];
  char Description[64];
  void* ftHandle;
};

struct FtdiDriver {
  void* module = nullptr;
  uint32_t (*FT_CreateDeviceInfoList)(uint32_t*) = nullptr;
  uint32_t (*FT_GetDeviceInfoList)(FtDeviceListInfoNode*, uint32_t*) = nullptr;
  uint32_t (*FT_OpenEx)(void*, uint32_t, void**) = nullptr;
  uint32_t (*FT_SetTimeouts)(void*, uint32_t, uint32_t) = nullptr;
  uint32_t (*FT_Write)(void*, void*, uint32_t, uint32_t*) = nullptr;
  uint32_t (*FT_GetStatus)(void*, uint32_t*, uint32_t*, uint32_t*) = nullptr;
  uint32_t (*FT_Read)(void*, void*, uint32_t, uint32_t*) = nullptr;
  uint32_t (*FT_ResetDevice)(void*) = nullptr;
  uint32_t (*FT_Close)(void*) = nullptr;

  // True when the library loaded and every entry point resolved.
  bool load(const std::string& dir = SimBus::libraryDir()) {
    // RTLD_NOW makes a library with unresolved functions fail here and not at a later call.
    // RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    module = ::dlopen((dir + "/libftd2xx.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    // Stops at the first name that fails, which leaves the later pointers null and dlerror()
    // describing that name.
    return module != nullptr && resolve(FT_CreateDeviceInfoList, "FT_CreateDeviceInfoList") &&
           resolve(FT_GetDeviceInfoList, "FT_GetDeviceInfoList") &&
           resolve(FT_OpenEx, "FT_OpenEx") && resolve(FT_SetTimeouts, "FT_SetTimeouts") &&
           resolve(FT_Write, "FT_Write") && resolve(FT_GetStatus, "FT_GetStatus") &&
           resolve(FT_Read, "FT_Read") && resolve(FT_ResetDevice, "FT_ResetDevice") &&
           resolve(FT_Close, "FT_Close");
  }

 private:
  template <class F>
  bool resolve(F& fn, const char* name) {
    // The signature comes from the member passed in. dlsym knows only names, so a member declared
    // with the wrong parameters would still resolve and then fail when called.
    fn = reinterpret_cast<F>(::dlsym(module, name));
    return fn != nullptr;
  }
};

struct NxUsbDriver {
  void* module = nullptr;
  uint32_t (*SV_GetListDevices)(uint32_t, void*, uint32_t*) = nullptr;
  uint32_t (*SV_OpenDevice)(uint16_t, const char*, void**) = nullptr;
  // Takes the address of the handle, unlike FT_Close, because it also nulls the caller's variable.
  uint32_t (*SV_CloseDevice)(void**) = nullptr;
  uint32_t (*SV_ReadNotTimeOut)(void*, void*, uint32_t, uint32_t*) = nullptr;
  uint32_t (*SV_Write)(void*, const void*, uint32_t, uint32_t*) = nullptr;
  uint32_t (*SV_Purge)(void*, uint32_t) = nullptr;
  uint32_t (*SV_SetTimeouts)(void*, uint32_t, uint32_t) = nullptr;

  bool load(const std::string& dir = SimBus::libraryDir()) {
    module = ::dlopen((dir + "/libNXUSB.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return module != nullptr && resolve(SV_GetListDevices, "SV_GetListDevices") &&
           resolve(SV_OpenDevice, "SV_OpenDevice") && resolve(SV_CloseDevice, "SV_CloseDevice") &&
           resolve(SV_ReadNotTimeOut, "SV_ReadNotTimeOut") && resolve(SV_Write, "SV_Write") &&
           resolve(SV_Purge, "SV_Purge") && resolve(SV_SetTimeouts, "SV_SetTimeouts");
  }

 private:
  template <class F>
  bool resolve(F& fn, const char* name) {
    fn = reinterpret_cast<F>(::dlsym(module, name));
    return fn != nullptr;
  }
};

}  // namespace nxfw::testkit

// SPDX-License-Identifier: Apache-2.0
// In-process stand-ins for both driver libraries, put into the program's
// driver tables where loaded libraries would be: every listing call answers
// from a script, so a test or a fuzzer decides the counts, statuses and
// entries a driver reports. No device stands behind a listing: opening
// fails, and every other call answers a failure.
#pragma once

#include <cstdint>
#include <memory>

#include "link/DriverApi.h"

class IListingScript {
 public:
  virtual ~IListingScript() = default;
  // FT_CreateDeviceInfoList.
  virtual DriverStatus FtdiCount(std::uint32_t& count) = 0;
  // FT_GetDeviceInfoList: `count` comes in as the room the caller says
  // `nodes` has, and goes back as the number listed.
  virtual DriverStatus FtdiNodes(FtDeviceListInfoNode* nodes, std::uint32_t& count) = 0;
  // SV_GetListDevices: without records only the count; with them, `count`
  // comes in as their room and goes back as the number listed.
  virtual DriverStatus NxUsbList(NxUsbDeviceRecord* records, std::uint32_t& count) = 0;
};

// Answers from `script` while it lives, then puts both tables back as they
// were. One at a time, and no worker may use the tables meanwhile.
class TScriptedDriverTables {
 public:
  explicit TScriptedDriverTables(IListingScript& script);
  ~TScriptedDriverTables();
  TScriptedDriverTables(const TScriptedDriverTables&) = delete;
  TScriptedDriverTables& operator=(const TScriptedDriverTables&) = delete;

 private:
  TFtdiApi SavedFtdi;
  TNxUsbApi SavedNxUsb;
  std::unique_ptr<QLibrary> Placeholder;  // makes both libraries count as loaded
};

// SPDX-License-Identifier: Apache-2.0
// The two driver libraries that serve the devices, loaded at run time: our
// own declarations of what the program passes to them and gets back, their
// entry-point tables, and the loading of each table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

class QLibrary;

// Status of every driver call: 0 is success.
using DriverStatus = std::uint32_t;
inline constexpr DriverStatus StatusOk = 0;
inline constexpr DriverStatus FT_OK = StatusOk;

// FT_OpenEx: the argument is a zero-terminated serial number text.
inline constexpr std::uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;

// SV_GetListDevices: the flags the program always lists with.
inline constexpr std::uint32_t NxUsbListFlags = 0xFFFF;

// FtDeviceListInfoNode::Flags: the device is open in some process (the
// kernel's serial driver included).
inline constexpr std::uint32_t FtdiFlagOpened = 1;

// One device of the FTDI library's list, in the library's natural layout.
struct FtDeviceListInfoNode {
  std::uint32_t Flags;
  std::uint32_t Type;
  std::uint32_t ID;
  std::uint32_t LocId;
  char SerialNumber[16];  // zero-terminated text
  char Description[64];   // zero-terminated text
  void* ftHandle;
};

static_assert(offsetof(FtDeviceListInfoNode, SerialNumber) == 16);
static_assert(offsetof(FtDeviceListInfoNode, Description) == 32);
static_assert(offsetof(FtDeviceListInfoNode, ftHandle) == 96);
static_assert(sizeof(void*) != 8 || sizeof(FtDeviceListInfoNode) == 104);
static_assert(sizeof(void*) != 4 || sizeof(FtDeviceListInfoNode) == 100);

// The text of a fixed-size character field up to its first zero, or the whole
// field when a driver left it unterminated.
inline std::string_view BoundedText(const char* field, std::size_t size) {
  std::size_t length = 0;
  while (length < size && field[length] != '\0') {
    ++length;
  }
  return std::string_view(field, length);
}

template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return BoundedText(field, N);
}

// One device of the NXUSB library's list: 25 bytes, packed, little-endian,
// records back to back. Read byte by byte, so no alignment is assumed.
inline constexpr std::size_t NxUsbRecordSize = 25;
inline constexpr std::size_t NxUsbRecordDeviceCodeOffset = 2;
inline constexpr std::size_t NxUsbRecordSerialOffset = 4;
inline constexpr std::size_t NxUsbRecordSerialSize = 21;

struct NxUsbDeviceRecord {
  std::uint8_t Bytes[NxUsbRecordSize];

  // Given back to SV_OpenDevice.
  std::uint16_t DeviceCode() const {
    return static_cast<std::uint16_t>(Bytes[NxUsbRecordDeviceCodeOffset] |
                                      Bytes[NxUsbRecordDeviceCodeOffset + 1] << 8);
  }
  // Decimal serial text up to its zero, bounded by the field.
  std::string_view SerialText() const {
    return BoundedText(reinterpret_cast<const char*>(Bytes + NxUsbRecordSerialOffset),
                       NxUsbRecordSerialSize);
  }
};

static_assert(sizeof(NxUsbDeviceRecord) == NxUsbRecordSize);
static_assert(alignof(NxUsbDeviceRecord) == 1);
static_assert(NxUsbRecordSerialOffset + NxUsbRecordSerialSize == NxUsbRecordSize);

// FTDI D2XX entry points.
using TFT_Close = DriverStatus (*)(void* handle);
using TFT_ResetDevice = DriverStatus (*)(void* handle);
using TFT_Read = DriverStatus (*)(void* handle, void* buffer, std::uint32_t bytesToRead,
                                  std::uint32_t* bytesRead);
using TFT_Write = DriverStatus (*)(void* handle, void* buffer, std::uint32_t bytesToWrite,
                                   std::uint32_t* bytesWritten);
using TFT_SetTimeouts = DriverStatus (*)(void* handle, std::uint32_t readTimeoutMs,
                                         std::uint32_t writeTimeoutMs);
using TFT_GetStatus = DriverStatus (*)(void* handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                       std::uint32_t* eventStatus);
using TFT_CreateDeviceInfoList = DriverStatus (*)(std::uint32_t* numDevices);
using TFT_GetDeviceInfoList = DriverStatus (*)(FtDeviceListInfoNode* list,
                                               std::uint32_t* numDevices);
using TFT_OpenEx = DriverStatus (*)(void* arg, std::uint32_t flags, void** handle);

// NXUSB entry points.
using TSV_GetListDevices = DriverStatus (*)(std::uint32_t flags, void* records,
                                            std::uint32_t* count);
using TSV_OpenDevice = DriverStatus (*)(std::uint16_t deviceCode, const char* serialText,
                                        void** handle);
using TSV_CloseDevice = DriverStatus (*)(void** handleAddress);  // clears *handleAddress
using TSV_ReadNotTimeOut = DriverStatus (*)(void* handle, void* buffer, std::uint32_t maxBytes,
                                            std::uint32_t* bytesRead);
using TSV_Write = DriverStatus (*)(void* handle, const void* data, std::uint32_t count,
                                   std::uint32_t* written);
using TSV_Purge = DriverStatus (*)(void* handle, std::uint32_t flags);
using TSV_SetTimeouts = DriverStatus (*)(void* handle, std::uint32_t readTimeoutMs,
                                         std::uint32_t writeTimeoutMs);

// A library is available exactly when its table's Module is set. Filled once
// on the main thread before any worker starts; read-only afterwards, so every
// thread reads them without a lock.
struct TFtdiApi {
  QLibrary* Module = nullptr;
  TFT_Close FT_Close = nullptr;
  TFT_ResetDevice FT_ResetDevice = nullptr;
  TFT_Read FT_Read = nullptr;
  TFT_Write FT_Write = nullptr;
  TFT_SetTimeouts FT_SetTimeouts = nullptr;
  TFT_GetStatus FT_GetStatus = nullptr;
  TFT_CreateDeviceInfoList FT_CreateDeviceInfoList = nullptr;
  TFT_GetDeviceInfoList FT_GetDeviceInfoList = nullptr;
  TFT_OpenEx FT_OpenEx = nullptr;
};

struct TNxUsbApi {
  QLibrary* Module = nullptr;
  TSV_GetListDevices SV_GetListDevices = nullptr;
  TSV_OpenDevice SV_OpenDevice = nullptr;
  TSV_CloseDevice SV_CloseDevice = nullptr;
  TSV_ReadNotTimeOut SV_ReadNotTimeOut = nullptr;
  TSV_Write SV_Write = nullptr;
  TSV_Purge SV_Purge = nullptr;  // never called, but required
  TSV_SetTimeouts SV_SetTimeouts = nullptr;
};

extern TFtdiApi FtdiApi;
extern TNxUsbApi NxUsbApi;

// Load the library by its bare name ("ftd2xx", "NXUSB"): from the
// executable's own folder first, then from the folder of the libraries the
// machine's administrator adds (LocalDriverLibraryFolder), then from the
// program's own library folder of an installed copy (DriverLibraryFolder),
// then from the folders of
// LD_LIBRARY_PATH, then through the system's normal search. A file found in
// one of those folders is loaded only when it, its folder (and where a link
// leads) belong to root or to the user running the program and others may
// not write to them; a refused one is passed over, and the system's search
// is then not tried when the refused file lies on its path. Every entry
// point must resolve, or the library is released again and the table stays
// empty. Return the module, also kept in the table, or null. Main thread
// only, before any device work starts.
QLibrary* LoadFtdiApi();
QLibrary* LoadNxUsbApi();

// The bare names the libraries are loaded by.
inline constexpr char FtdiLibraryName[] = "ftd2xx";
inline constexpr char NxUsbLibraryName[] = "NXUSB";

// The file a bare name is looked for as: "libftd2xx.so" for "ftd2xx".
QString DriverLibraryFileName(const char* bareName);
// The installed program's folder for the driver libraries, beside its own
// executable's folder (<prefix>/lib/nxfwloader for <prefix>/bin); empty
// without an application object.
QString DriverLibraryFolder();
// The folder for the driver libraries that the machine's administrator adds,
// which no package owns and an upgrade keeps: <prefix>/local/lib/nxfwloader,
// /usr/local/lib/nxfwloader for the packaged programs; empty without an
// application object. Searched before DriverLibraryFolder().
QString LocalDriverLibraryFolder();
// The folder to tell the user to put the driver libraries into: an installed
// copy's (one with its udev rules installed beside it)
// LocalDriverLibraryFolder() (its own folder is the package's, which an
// upgrade may replace), else (a copy run from a folder of its own) the
// executable's folder. The executable's folder of an installed copy is the
// system's program folder, no place for libraries.
QString DriverLibraryTargetFolder();

// The library files refused since this was last asked, each as a line for
// the user in CurrentLanguage (once: asking again gives only newer ones).
std::vector<std::string> TakeDriverLibraryRefusals();

bool FtdiAvailable();
bool NxUsbAvailable();

// Test hook, not for production use: releases both libraries and empties
// both tables, so that a test can load them again. No device may be open and
// no other thread may be using the tables.
void UnloadDriverApisForTesting();

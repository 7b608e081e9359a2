// SPDX-License-Identifier: Apache-2.0
// What nxfwflash tells its user: the devices found, each update's progress
// and result, and a summary. One view on a terminal (a line per device,
// updated in place), one as plain lines for logs and pipes, one as JSON
// lines for scripts. All calls come from the main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "messages/Language.h"

class QTextStream;

struct TDeviceRow {
  QString Library;  // "ftdi", "nxusb" or "serial"
  QString Serial;   // the serial text the driver listed
  std::int32_t Number = 0;
  QString Mode;  // "bootloader" or "firmware"
  QString Firmware;
  QString Bootloader;  // empty in firmware mode
  std::uint32_t ProcessorId = 0;
  QString SectorTable;  // e.g. "E", empty when unknown
  QString Port;         // the USB port path (e.g. "1-1.4"), empty when the link does not tell
  QString PortName;     // the station's name for the port ([PORTS]), empty for none
};

struct TDeviceProgress {
  QString Library;
  QString Serial;
  std::int32_t Sector = -1;
  int Percent = 0;
  std::int64_t ElapsedMs = 0;
  std::int64_t RemainingMs = -1;  // -1: not known yet
};

struct TDeviceResult {
  QString Library;
  QString Serial;
  std::int32_t Number = 0;
  QString Port;      // the USB port path, empty when the link does not tell
  QString PortName;  // the station's name for the port, empty for none
  bool Ok = false;
  bool Skipped = false;  // left alone: it already runs the image's version
  std::int32_t Code = 0;
  std::uint32_t LastResponse = 0;
  QString Message;  // in the chosen language
  std::int64_t ElapsedMs = 0;
  std::int32_t SectorsWritten = 0;
  std::int32_t SectorsSkipped = 0;
  std::int32_t SectorsProtected = 0;
};

struct TFlashSummary {
  int Devices = 0;
  int Succeeded = 0;
  int Failed = 0;
  int Skipped = 0;
  std::int64_t ElapsedMs = 0;
  int ExitStatus = 0;
};

// What became of an update's record when it was not simply kept and sent on.
struct THistoryEvent {
  enum class TState {
    Waiting,  // in the local file, waiting for the server to be reached
    NotKept,  // could not be kept at all
  };
  TState State = TState::Waiting;
  QString Library;
  QString Serial;
  QString Record;   // the record's id
  QString Message;  // why, in the chosen language
};

class IFlashReport {
 public:
  virtual ~IFlashReport() = default;
  virtual void Device(const TDeviceRow& row) = 0;
  virtual void Progress(const TDeviceProgress& progress) = 0;
  virtual void Result(const TDeviceResult& result) = 0;
  virtual void Summary(const TFlashSummary& summary) = 0;
  // A line of the event log that the user should see (errors, the bootloader
  // switch); in JSON mode it goes to standard error. `device`: the device it
  // is about as the user knows it (DeviceName), empty for none.
  virtual void Note(LogTone tone, const QString& device, const QString& text) = 0;
  // A normal line that belongs beside the errors, such as the history server
  // being reached again after it was said to be lost: on standard error.
  virtual void Notice(const QString& text) = 0;
  // A record's fate; only the JSON lines carry it (the other views show the
  // history's problems as notes).
  virtual void History(const THistoryEvent&) {}
};

// How a line names its device: the serial text as listed, with the USB port
// where the link tells it ("A17 at 1-1.4"), and the port's name where the
// station gives it one ("A17 at slot 3 (1-1.4)"); a device known only by its
// port is named by it; empty for no device.
QString DeviceName(const QString& serial, const QString& port, const QString& portName = {});

enum class TReportStyle { Terminal, Plain, Json };

// The style for standard output: JSON when asked, else a terminal or not.
TReportStyle ChooseReportStyle(bool json);

// `fileLine`, when set, gets every JSON line the run makes (as --json shows
// them), whatever the style of standard output.
std::unique_ptr<IFlashReport> MakeFlashReport(TReportStyle style, QTextStream& out,
                                              QTextStream& err,
                                              std::function<void(const QByteArray&)> fileLine = {});

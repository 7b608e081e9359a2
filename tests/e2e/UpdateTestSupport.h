// SPDX-License-Identifier: Apache-2.0
// What the update tests share: images in external mode, devices adopted in
// bootloader mode, the results the window reports, what each panel showed
// while its update ran, and the flash an update should leave behind.
#pragma once

#include <QColor>
#include <QRegularExpression>
#include <QSignalSpy>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DeviceWindowFixture.h"

// The layout of one emulated processor: where its first writable sector
// starts and how long each sector of the test images is.
struct TTestLayout {
  std::uint32_t FirstStart;
  std::uint32_t SectorSize;
};
inline constexpr TTestLayout LayoutE{0xA000, 4096};  // processor 0x26013F37
inline constexpr TTestLayout LayoutB{0x4000, 4096};  // processor 0x0000BC88

// One state of a panel, taken whenever its progress bar moved.
struct TPanelSnapshot {
  int Progress;
  bool ButtonEnabled;
  QString Status;
};

// The window's English caption, and the caption with the count of devices
// by the state of their updates, and the waiting and replug devices where
// there are any.
inline const QString EnglishCaption = QStringLiteral("Navrix Firmware Loader");
QString CountedCaption(int updating, int done, int failed, int waiting = 0, int replug = 0);

inline const QColor Black(0, 0, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Green(0, 128, 0);

class TUpdateTest : public TDeviceWindowTest {
 protected:
  using TDeviceWindowTest::TDeviceWindowTest;

  // A body of `sectors` sectors of data, the sector `emptySector` (when not
  // negative) all 0xFF, the last one only `tailBytes` long when given.
  static std::vector<std::uint8_t> Body(int sectors, int emptySector, std::uint32_t tailBytes,
                                        std::uint8_t seed);
  QString WriteImage(const QString& name, const char* version,
                     const std::vector<std::uint8_t>& body);
  // The window in external mode with `imagePath` in its file box, read.
  void StartExternal(const QString& imagePath, const QStringList& settings = {});
  // The window writing the image it carries.
  void StartCarried(const QStringList& settings = {});

  // Plugs a bootloader device and waits until the window has adopted it.
  bool PlugAndAdopt(const std::string& serial, std::vector<std::string> options = {});
  // Clicks the panel's update button with the mouse.
  void ClickUpdate(std::int32_t serial);
  // Records the panel's state at every move of its progress bar.
  void WatchPanel(std::int32_t serial);
  std::vector<TPanelSnapshot>& Snapshots(std::int32_t serial) { return Watched[serial]; }

  // The results shown so far, by device number, in order.
  std::vector<std::int32_t> Results(std::int32_t serial) const;

  // The first log line of `device` from `from` on that matches `pattern`
  // (the text after the device column); -1 when none.
  int FindLine(std::int32_t device, const QRegularExpression& pattern, int from = 0) const;
  // A pattern for catalogue message `message` whose leading "(% 6d)" holds
  // any elapsed time and whose other fields are `args`.
  template <class... Args>
  static QRegularExpression Timed(int message, const Args&... args) {
    return TimedPattern(FormatMessage(message, 0, args...));
  }
  static QRegularExpression Exactly(const std::string& text);
  QColor LineColour(int line) const { return LogLineColour(*Window->Window, line); }
  QColor StatusColour(std::int32_t serial);
  // The whole panel shows in the device area's viewport.
  bool InSight(const TFWLoaderDevGroup& panel) const;

  // The flash `before` with `body` laid over the sectors from `layout`'s
  // first writable one: sectors holding data take their whole contents from
  // the image (0xFF after its end), empty ones keep what they held.
  static std::vector<std::uint8_t> LaidOver(std::vector<std::uint8_t> before,
                                            const TTestLayout& layout,
                                            const std::vector<std::uint8_t>& body);
  std::vector<std::uint8_t> Flash(const std::string& serial);

 private:
  static QRegularExpression TimedPattern(const std::string& formattedWithZero);

  std::map<std::int32_t, std::vector<TPanelSnapshot>> Watched;
  std::unique_ptr<QSignalSpy> ResultSpy;
};

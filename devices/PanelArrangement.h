// SPDX-License-Identifier: Apache-2.0
// Where the controls of a device panel go for a given panel width: the
// designed places (pixels at 96 dpi) wherever the texts fit there, otherwise
// moved so that no text is clipped and nothing overlaps. Pure arithmetic over
// the sizes the texts need; the widgets are placed by DevicePanelLayout.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <array>
#include <functional>

// The controls of a panel in member order; the caption/value pairs come
// first, serial, firmware, bootloader.
enum TPanelControl {
  pcSerialCaption,
  pcSerialValue,
  pcFirmwareCaption,
  pcFirmwareValue,
  pcBootloaderCaption,
  pcBootloaderValue,
  pcStatus,
  pcButton,
  pcProgressBar,
  pcControlCount
};
inline constexpr int PanelPairCount = 3;

// What the texts of one panel need, measured by their fonts.
struct TPanelMetrics {
  // The group box's frame and caption around the area its controls may use.
  QMargins Frame;
  // One line of the caption font and of the value font.
  int CaptionHeight = 0;
  int CaptionAscent = 0;
  int ValueHeight = 0;
  int ValueAscent = 0;
  // Text widths of the pairs: serial, firmware, bootloader.
  std::array<int, PanelPairCount> CaptionWidth{};
  std::array<int, PanelPairCount> ValueWidth{};
  // Height of the status text in a line `width` wide (it wraps when longer).
  std::function<int(int width)> StatusHeight;
  // What the button's caption needs.
  QSize Button;
  // Distance from the panel's right edge to the bootloader caption's left,
  // fixed when the panel was built: the pair is anchored to the right.
  int BootloaderRightGap = 0;
};

struct TPanelArrangement {
  std::array<QRect, pcControlCount> Place;
  int Height = 0;    // of the whole panel
  int PairRows = 0;  // rows of caption/value pairs: 1, or more when wrapped
};

// The arrangement of a panel `width` pixels wide (frame included).
TPanelArrangement ArrangePanel(int width, const TPanelMetrics& metrics);

// The narrowest panel in which every pair, wrapped on its own row, and the
// button still fit.
int PanelMinimumWidth(const TPanelMetrics& metrics);

// The designed height of a panel and the designed left edge of its
// bootloader caption for a device area `devPanelWidth` wide.
inline constexpr int DesignedPanelHeight = 90;
int BootloaderCaptionLeft(int devPanelWidth);

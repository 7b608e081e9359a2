// SPDX-License-Identifier: Apache-2.0
// When a device scan follows device changes, for both front ends: a burst of
// changes gives one scan shortly after its last change, but a stream that
// does not stop (a flapping USB device, a hub that keeps resetting) cannot
// hold scans off: one comes at the latest Ceiling after the first change not
// yet scanned for, so a tracker plugged in meanwhile is still found.
#pragma once

#include <QTimer>
#include <chrono>
#include <optional>

class TScanDebounce {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds Quiet{100};
  static constexpr std::chrono::milliseconds Ceiling{500};

  // A change was seen at `now`: how long from now the scan is due.
  std::chrono::milliseconds DelayAfterChange(TClock::time_point now);
  // The scan that was due has been started: the next change opens a burst.
  void Served() { FirstUnserved.reset(); }

  // The same on a single-shot timer that starts the scan when it fires (its
  // handler calls Served()).
  void Changed(QTimer& timer) {
    timer.start(static_cast<int>(DelayAfterChange(TClock::now()).count()));
  }

 private:
  std::optional<TClock::time_point> FirstUnserved;
};

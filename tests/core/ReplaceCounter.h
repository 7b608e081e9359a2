// SPDX-License-Identifier: Apache-2.0
// Counts how often a file name gets a new file: renamed onto it (the way a
// safe save replaces a file) or created under it (the way a safe save makes
// a new one), from the folder's inotify events.
#pragma once

#include <QString>

class TReplaceCounter {
 public:
  // Watches the folder of `path` for files renamed onto or created under its
  // name.
  explicit TReplaceCounter(const QString& path);
  ~TReplaceCounter();
  TReplaceCounter(const TReplaceCounter&) = delete;
  TReplaceCounter& operator=(const TReplaceCounter&) = delete;

  bool Watching() const { return Watch >= 0; }
  // Replaces since the last call (or since construction). The events are
  // queued before the rename or create returns, so this needs no waiting.
  int Take();

 private:
  QString FileName;
  int Notify = -1;
  int Watch = -1;
};

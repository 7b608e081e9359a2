// SPDX-License-Identifier: Apache-2.0
// The scan run on the fuzzer's own thread, and the part of a host that a
// scan never asks for: progress and images belong to updates.
#pragma once

#include "protocol/ReadVersion.h"
#include "protocol/WorkerHost.h"
#include "tests/fuzz/FuzzCheck.h"

class TScanHere : public TReadVersion {
 public:
  using TReadVersion::TReadVersion;
  void Run() { run(); }
};

class TScanOnlyHost : public IWorkerHost {
 public:
  void PostProgress(TDevEntry&, int) override { FUZZ_CHECK(false); }
  ImageLoadResult LoadImage(TFirmwareBlockList&, TFirmwareVersion&, TImageOrigin&) override {
    FUZZ_CHECK(false);
    return ImageLoadResult::Failed;
  }
  bool StartApplicationChecked() const override { return false; }
  bool DontCheckCompatibility() const override { return false; }
};

// SPDX-License-Identifier: Apache-2.0
// A device channel that plays back a script of replies and records what the
// host sent and asked for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "protocol/ChannelCallbacks.h"

struct TScriptedStep {
  bool WriteSucceeds = true;
  std::vector<std::uint8_t> Reply;  // empty: nothing arrives before the time-out
  // Bytes of this reply that arrive only after its read: they wait for the
  // next read unless the host takes them in first.
  std::vector<std::uint8_t> Late = {};
};

struct TReadCall {
  std::uint32_t MaxBytes;
  std::uint32_t TimeoutMs;
  friend bool operator==(const TReadCall&, const TReadCall&) = default;
};

class TScriptedChannel {
 public:
  explicit TScriptedChannel(std::vector<TScriptedStep> steps) : Steps(steps.begin(), steps.end()) {}

  TDeviceWriteFn Write() {
    return [this](const std::uint8_t* data, std::uint32_t count) {
      Writes.emplace_back(data, data + count);
      if (Steps.empty()) {
        Current = TScriptedStep{};
        return true;
      }
      Current = Steps.front();
      Steps.pop_front();
      Current.Reply.insert(Current.Reply.begin(), Queued.begin(), Queued.end());
      Queued.clear();
      return Current.WriteSucceeds;
    };
  }

  // Places at most maxBytes of the current reply at the start of the buffer
  // and leaves the rest of the buffer as it was.
  TDeviceReadFn Read() {
    return [this](std::uint8_t* buffer, std::uint32_t maxBytes, std::uint32_t timeoutMs) {
      Reads.push_back({maxBytes, timeoutMs});
      const auto n = std::min<std::size_t>(maxBytes, Current.Reply.size());
      std::copy_n(Current.Reply.begin(), n, buffer);
      Current.Reply.clear();
      Queued.insert(Queued.end(), Current.Late.begin(), Current.Late.end());
      Current.Late.clear();
      return static_cast<std::uint32_t>(n);
    };
  }

  // Drops what is queued; counts the calls.
  TDeviceDiscardFn Discard() {
    return [this] {
      ++Discards;
      Queued.clear();
    };
  }

  std::vector<std::vector<std::uint8_t>> Writes;
  std::vector<TReadCall> Reads;
  int Discards = 0;

 private:
  std::vector<std::uint8_t> Queued;
  std::deque<TScriptedStep> Steps;
  TScriptedStep Current;
};

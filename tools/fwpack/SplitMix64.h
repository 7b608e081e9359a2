// SPDX-License-Identifier: Apache-2.0
// The splitmix64 generator (Steele, Lea, Flood 2014): a 64-bit state advanced
// by 0x9E3779B97F4A7C15 and mixed by two multiply-xorshift rounds. Its output
// depends on nothing but the seed, so generated bodies are the same on every
// machine.
#pragma once

#include <cstdint>

class TSplitMix64 {
 public:
  explicit constexpr TSplitMix64(std::uint64_t seed) : State(seed) {}

  constexpr std::uint64_t Next() {
    State += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = State;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t State;
};

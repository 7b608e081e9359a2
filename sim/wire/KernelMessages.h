// SPDX-License-Identifier: Apache-2.0
#pragma once
// The control channel between the bus server and the kernel device host: the
// server asks the host to present a device as a kernel serial device, to take
// it away, or to change whether its node can be opened; the host answers each
// request by its number once it is carried out, so that a control command
// returns only when programs can see its effect. The host also reports the
// opens its nodes refused.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nxdevsim::wire {

// Whether programs can open a presented node.
enum class NodeAccess : uint8_t {
  Open = 0,
  RefuseCounted = 1,  // refused until the host has reported enough refusals
  RefuseEvery = 2,    // refused until told otherwise
};

struct KernelPresent {
  uint32_t seq = 0;
  uint32_t slot = 0;
  std::string serial;
  std::optional<std::string> product;  // none: the device gave no product string
  std::string port;                    // USB port path, such as 1-1.3
  uint32_t busNumber = 1;
  uint32_t deviceNumber = 2;
  NodeAccess access = NodeAccess::Open;
  // The driver answers a request for low latency with EINVAL.
  bool refusesLowLatency = false;
};

struct KernelWithdraw {
  uint32_t seq = 0;
  uint32_t slot = 0;
};

struct KernelNodeState {
  uint32_t seq = 0;
  uint32_t slot = 0;
  NodeAccess access = NodeAccess::Open;
};

struct KernelDone {
  uint32_t seq = 0;
  std::string node;   // the presented node, such as /dev/ttyUSB0; empty otherwise
  std::string error;  // empty when the request was carried out
};

std::vector<uint8_t> encode(const KernelPresent& m);
std::vector<uint8_t> encode(const KernelWithdraw& m);
std::vector<uint8_t> encode(const KernelNodeState& m);
std::vector<uint8_t> encode(const KernelDone& m);

std::optional<KernelPresent> decodeKernelPresent(std::span<const uint8_t> payload);
std::optional<KernelWithdraw> decodeKernelWithdraw(std::span<const uint8_t> payload);
std::optional<KernelNodeState> decodeKernelNodeState(std::span<const uint8_t> payload);
std::optional<KernelDone> decodeKernelDone(std::span<const uint8_t> payload);

}  // namespace nxdevsim::wire

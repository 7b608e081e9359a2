// SPDX-License-Identifier: Apache-2.0
#include "sim/wire/KernelMessages.h"

#include "sim/wire/Bytes.h"

namespace nxdevsim::wire {
namespace {

// Converts the kernel channel's messages to payload bytes and back. Each encode and its decode
// must handle the fields in the same order, and the message type travels in the frame, not in
// these bytes. The decoders read every field first and leave short input to finished, which also
// refuses leftover bytes, so a field added on one side alone makes the other side reject the
// message.
std::optional<NodeAccess> accessFrom(uint8_t v) {
  // Relies on RefuseEvery being the highest value; an enumerator added after it needs this bound
  // moved.
  if (v > static_cast<uint8_t>(NodeAccess::RefuseEvery)) {
    return std::nullopt;
  }
  return static_cast<NodeAccess>(v);
}

template <class T>
std::optional<T> finished(const ByteReader& r, T value) {
  if (!r.ok() || !r.atEnd()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::vector<uint8_t> encode(const KernelPresent& m) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.u32(m.seq);
  w.u32(m.slot);
  w.text(m.serial);
  // The flag keeps a missing product apart from an empty one. The text is written in both cases,
  // so the layout stays the same.
  w.u8(m.product ? 1 : 0);
  w.text(m.product.value_or(""));
  w.text(m.port);
  w.u32(m.busNumber);
  w.u32(m.deviceNumber);
  w.u8(static_cast<uint8_t>(m.access));
  w.u8(m.refusesLowLatency ? 1 : 0);
  return out;
}

std::vector<uint8_t> encode(const KernelWithdraw& m) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.u32(m.seq);
  w.u32(m.slot);
  return out;
}

std::vector<uint8_t> encode(const KernelNodeState& m) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.u32(m.seq);
  w.u32(m.slot);
  w.u8(static_cast<uint8_t>(m.access));
  return out;
}

std::vector<uint8_t> encode(const KernelDone& m) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.u32(m.seq);
  w.text(m.node);
  w.text(m.error);
  return out;
}

std::optional<KernelPresent> decodeKernelPresent(std::span<const uint8_t> payload) {
  ByteReader r(payload);
  KernelPresent m;
  m.seq = r.u32();
  m.slot = r.u32();
  m.serial = r.text();
  const bool hasProduct = r.u8() != 0;
  // Read even when the flag is 0, because the port begins only after this text.
  std::string product = r.text();
  if (hasProduct) {
    m.product = std::move(product);
  }
  m.port = r.text();
  m.busNumber = r.u32();
  m.deviceNumber = r.u32();
  // In a truncated payload this byte reads as 0 and passes as Open; finished then rejects the
  // message.
  auto access = accessFrom(r.u8());
  if (!access) {
    return std::nullopt;
  }
  m.access = *access;
  const uint8_t lowLatency = r.u8();
  // Only 0 and 1 are ever written, so another value means damage.
  if (lowLatency > 1) {
    return std::nullopt;
  }
  m.refusesLowLatency = lowLatency == 1;
  return finished(r, std::move(m));
}

std::optional<KernelWithdraw> decodeKernelWithdraw(std::span<const uint8_t> payload) {
  ByteReader r(payload);
  KernelWithdraw m;
  m.seq = r.u32();
  m.slot = r.u32();
  return finished(r, m);
}

std::optional<KernelNodeState> decodeKernelNodeState(std::span<const uint8_t> payload) {
  ByteReader r(payload);
  KernelNodeState m;
  m.seq = r.u32();
  m.slot = r.u32();
  auto access = accessFrom(r.u8());
  if (!access) {
    return std::nullopt;
  }
  m.access = *access;
  return finished(r, m);
}

// Null means a damaged message only. A request that the host failed to carry out decodes normally,
// with its error text filled in.
std::optional<KernelDone> decodeKernelDone(std::span<const uint8_t> payload) {
  ByteReader r(payload);
  KernelDone m;
  m.seq = r.u32();
  m.node = r.text();
  m.error = r.text();
  return finished(r, std::move(m));
}

}  // namespace nxdevsim::wire

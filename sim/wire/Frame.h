// SPDX-License-Identifier: Apache-2.0
#pragma once
// Framing of the emulator's bus socket: every message is a 32-bit
// little-endian length (of type byte plus payload), a type byte and the
// payload. Stream sockets carry no boundaries, so both ends reassemble frames
// with a FrameReader.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nxdevsim::wire {

enum class MessageType : uint8_t {
  // Client to server. A connection starts with one of the first five; after
  // a successful Open* it carries Data and Reset until either side closes.
  ListFtdi = 0x01,
  ListNxUsb = 0x02,
  OpenFtdi = 0x03,   // payload: serial text
  OpenNxUsb = 0x04,  // payload: u16 device code, serial text
  Control = 0x05,    // payload: the command line, texts back to back
  Data = 0x06,       // bytes the host writes to the device
  Reset = 0x07,      // drop everything queued in both directions
  // The kernel device host (sim/kernel) opens a device the kernel driver
  // holds on a connection of its own, as a library opens one; payload:
  // serial text. The rest runs on the host's control channel (see
  // KernelMessages.h).
  OpenKernel = 0x08,
  KernelHello = 0x09,    // host: its testbed is up
  KernelDone = 0x0A,     // host: a request is carried out (or failed)
  KernelRefused = 0x0B,  // host: a program failed to open a refusing node
  // On an open connection: the driver sets the converter chip's latency
  // timer; payload: u32 milliseconds (1 to 255; 0 takes the chip away, so
  // that bytes pass as they come: a bench's bare line).
  LatencyTimer = 0x0C,
  // Host: a node's modem lines changed; payload: u32 slot, u8 DTR, u8 RTS
  // (1 raised, 0 dropped).
  KernelModemLines = 0x0D,
  // Server to client.
  FtdiList = 0x81,
  NxUsbList = 0x82,
  OpenResult = 0x83,       // payload: u32 driver status
  DeviceData = 0x84,       // bytes the device sends to the host
  ControlResult = 0x85,    // payload: u32 exit code, text message, blob
  KernelPresent = 0x86,    // to the host: present a device as a ttyUSB node
  KernelWithdraw = 0x87,   // to the host: the device leaves
  KernelNodeState = 0x88,  // to the host: the node refuses opens, or no more
};

// Large enough for a whole flash dump, small enough to refuse garbage.
inline constexpr uint32_t kMaxFrameBytes = 16u << 20;

struct Frame {
  MessageType type{};
  std::vector<uint8_t> payload;
};

void appendFrame(std::vector<uint8_t>& out, MessageType type, std::span<const uint8_t> payload);
std::vector<uint8_t> encodeFrame(MessageType type, std::span<const uint8_t> payload);

class FrameReader {
 public:
  enum class Result { Frame, Incomplete, Malformed };

  void feed(std::span<const uint8_t> bytes);
  // Takes the next complete frame; Malformed means the stream is beyond repair.
  Result next(Frame& out);
  bool empty() const { return buffer_.size() == start_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
};

}  // namespace nxdevsim::wire

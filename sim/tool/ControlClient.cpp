// SPDX-License-Identifier: Apache-2.0
#include "sim/tool/ControlClient.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "sim/wire/Bytes.h"
#include "sim/wire/UnixSocket.h"

namespace nxdevsim::tool {
namespace {

// Carries a control command to the server and turns the reply into output and an exit code.
// runControl passes the argument texts to send, which packs them into one Control frame and
// unpacks the ControlResult into an Answer. The texts then go to the standard streams, and
// writeBlob stores the attached bytes when the command was a flash dump. Each send opens a
// connection of its own, so a delayed replug is two independent requests with a sleep between
// them.
constexpr int kExitRefused = 1;
// A flash dump is the slowest answer; a server that takes longer is stuck.
constexpr std::chrono::milliseconds kAnswerTimeout{30000};

struct Answer {
  int exitCode = kExitRefused;
  std::string out;
  std::string err;
  std::vector<uint8_t> blob;
};

// Null stands for every way of getting no usable answer: no connection, a timeout, a frame of
// another type or a truncated payload. A refusal by the server is still an Answer, with its own
// exit code.
std::optional<Answer> send(const std::string& socketPath, const std::vector<std::string>& args) {
  std::vector<uint8_t> payload;
  wire::ByteWriter w(payload);
  for (const auto& a : args) {
    w.text(a);
  }
  auto frame = wire::exchange(socketPath, wire::MessageType::Control, payload, kAnswerTimeout);
  if (!frame || frame->type != wire::MessageType::ControlResult) {
    return std::nullopt;
  }
  wire::ByteReader r(frame->payload);
  Answer a;
  a.exitCode = static_cast<int>(r.u32());
  a.out = r.text();
  a.err = r.text();
  // The blob carries no length, so it must be read last: it is whatever follows the two texts. It
  // is a view into the frame, which ends with this function, hence the copy.
  auto blob = r.rest();
  a.blob.assign(blob.begin(), blob.end());
  // One check covers all the reads above, because the reader keeps its failure flag once it is
  // set.
  if (!r.ok()) {
    return std::nullopt;
  }
  return a;
}

bool writeBlob(const std::string& path, const std::vector<uint8_t>& blob) {
  if (path == "-") {
    std::cout.write(reinterpret_cast<const char*>(blob.data()),
                    static_cast<std::streamsize>(blob.size()));
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  // Closing before the test writes out buffered bytes, so a disk that fills up at the last moment
  // still counts as a failure.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int runControl(const std::string& socketPath, const std::vector<std::string>& args,
               const server::ControlCommand& command) {
  std::vector<std::string> toSend = args;
  if (const auto* replug = std::get_if<server::ReplugCommand>(&command);
      replug != nullptr && replug->afterMs > 0) {
    // Take the device away, keep it away, then plug it back; the server's
    // replug of a device that is not plugged in just plugs it in.
    auto away = send(socketPath, {"unplug", "--", replug->serial});
    if (!away) {
      std::cerr << "nxdevsim: no server answers on " << socketPath << '\n';
      return kExitRefused;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(replug->afterMs));
    toSend = {"replug", "--", replug->serial};
  }
  auto answer = send(socketPath, toSend);
  if (!answer) {
    std::cerr << "nxdevsim: no server answers on " << socketPath << '\n';
    return kExitRefused;
  }
  std::cout << answer->out;
  if (!answer->err.empty()) {
    std::cerr << "nxdevsim: " << answer->err << '\n';
  }
  // The file is opened only after success, since opening truncates it: a refused dump leaves an
  // existing file as it was.
  if (answer->exitCode == 0) {
    if (const auto* dump = std::get_if<server::DumpFlashCommand>(&command)) {
      if (!writeBlob(dump->outPath, answer->blob)) {
        std::cerr << "nxdevsim: cannot write " << dump->outPath << '\n';
        return kExitRefused;
      }
    }
  }
  return answer->exitCode;
}

}  // namespace nxdevsim::tool

// SPDX-License-Identifier: Apache-2.0
#include "sim/wire/UnixSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nxdevsim::wire {

using Clock = std::chrono::steady_clock;

namespace {

// Makes one read of at most 8192 bytes without blocking, whatever mode the descriptor is in.
// Anything beyond that stays in the socket for the next call.
ReceiveStatus takeWaiting(int fd, FrameReader& reader) {
  uint8_t buf[8192];
  ssize_t n;
  do {
    n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    reader.feed(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
    return ReceiveStatus::Received;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return ReceiveStatus::TimedOut;
  }
  // Zero bytes means the peer closed its end; other errors are treated the same way, as the end of
  // the connection.
  return ReceiveStatus::Closed;
}

}  // namespace

int connectUnix(const std::string& path) {
  sockaddr_un addr{};
  // A path exactly as long as the field is refused, because the zeroed structure must keep a
  // terminating zero after it.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// False can come after part of the bytes has gone out, so the connection is then no longer at a
// frame boundary.
bool sendAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer an ordinary error instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Received means only that some bytes reached the reader, not that a frame is complete.
ReceiveStatus receiveSome(int fd, FrameReader& reader, std::chrono::microseconds timeout) {
  if (timeout.count() <= 0) {
    return takeWaiting(fd, reader);  // no need to ask first: hosts poll this a lot
  }
  pollfd p{fd, POLLIN, 0};
  timespec ts{};
  // Splits the time for ppoll: 1500000 microseconds become 1 second and 500000000 nanoseconds.
  ts.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
  ts.tv_nsec = static_cast<long>((timeout.count() % 1000000) * 1000);
  int rc;
  do {
    rc = ::ppoll(&p, 1, &ts, nullptr);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    return ReceiveStatus::Closed;
  }
  if (rc == 0) {
    return ReceiveStatus::TimedOut;
  }
  // A hang-up also wakes ppoll, and the read then tells it apart from data.
  return takeWaiting(fd, reader);
}

std::optional<Frame> receiveFrame(int fd, FrameReader& reader, std::chrono::milliseconds timeout) {
  // Fixed once, so a peer that sends a few bytes at a time cannot stretch the wait.
  const auto deadline = Clock::now() + timeout;
  Frame frame;
  for (;;) {
    // The reader is asked before the socket because an earlier read may have brought in more than
    // one frame. The same reader must therefore serve a connection for as long as frames are taken
    // from it.
    switch (reader.next(frame)) {
      case FrameReader::Result::Frame:
        return frame;
      case FrameReader::Result::Malformed:
        return std::nullopt;
      case FrameReader::Result::Incomplete:
        break;
    }
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    if (receiveSome(fd, reader, left) == ReceiveStatus::Closed) {
      return std::nullopt;
    }
  }
}

// Uses one connection for one request and one answer. The timeout covers only the wait for the
// answer, not connecting or sending.
std::optional<Frame> exchange(const std::string& path, MessageType type,
                              std::span<const uint8_t> payload, std::chrono::milliseconds timeout) {
  int fd = connectUnix(path);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<Frame> answer;
  // A failed send leaves the answer empty and still goes on to the close below, so the descriptor
  // is released on both paths.
  if (sendAll(fd, encodeFrame(type, payload))) {
    FrameReader reader;
    answer = receiveFrame(fd, reader, timeout);
  }
  ::close(fd);
  return answer;
}

}  // namespace nxdevsim::wire

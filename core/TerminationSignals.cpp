// SPDX-License-Identifier: Apache-2.0
#include "core/TerminationSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <array>
#include <csignal>

namespace {

// A signal handler may only write to a descriptor; the event loop reads the
// other end.
int SignalSockets[2] = {-1, -1};

constexpr std::array<int, 3> HandledSignals{SIGTERM, SIGHUP, SIGINT};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(SignalSockets[0], &byte, 1);
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {}

TTerminationSignals::~TTerminationSignals() {
  if (Notifier == nullptr) {
    return;
  }
  // Before the sockets go, so that no handler writes to a closed descriptor
  // (or to whatever file reuses its number).
  for (int signalNumber : HandledSignals) {
    ::signal(signalNumber, SIG_IGN);
  }
  ::close(SignalSockets[0]);
  ::close(SignalSockets[1]);
  SignalSockets[0] = SignalSockets[1] = -1;
}

bool TTerminationSignals::Install() {
  if (Notifier != nullptr) {
    return true;
  }
  if (SignalSockets[0] >= 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalSockets) != 0) {
    return false;
  }
  Notifier = new QSocketNotifier(SignalSockets[1], QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, &TTerminationSignals::Receive);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : HandledSignals) {
    sigaction(signalNumber, &action, nullptr);
  }
  return true;
}

void TTerminationSignals::Receive() {
  std::array<char, 16> bytes{};
  ssize_t got = 0;
  while ((got = ::read(SignalSockets[1], bytes.data(), bytes.size())) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      // A later signal must not start the close again while it runs.
      if (++Count == 1) {
        emit terminationRequested();
      }
    }
  }
}

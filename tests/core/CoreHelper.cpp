// SPDX-License-Identifier: Apache-2.0
// Second process for the core tests. Modes:
//   self-check                 exit 0 when this executable's seal matches, else 3
//   hold-lock <path|->         take the instance lock ("-": the default path),
//                              print "held", keep it until stdin closes
//   try-lock <path|->          exit 0 when the lock could be taken, else 1
//   lock-log <file>            hold an exclusive lock on <file> until stdin closes
//   send-session <text>        send <text> to the session socket
#include "core/SelfCheck.h"
#include "core/SessionServer.h"
#include "core/SingleInstance.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

void WaitForStdinToClose() {
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
}

std::unique_ptr<TSingleInstance> MakeInstance(const char* path) {
  if (std::strcmp(path, "-") == 0)
    return std::make_unique<TSingleInstance>();
  return std::make_unique<TSingleInstance>(QString::fromLocal8Bit(path));
}

int SelfCheck() {
  const bool intact = VerifyExecutableIntegrity(CurrentExecutablePath());
  Say(intact ? "intact" : "damaged");
  return intact ? 0 : 3;
}

int HoldLock(const char* path) {
  auto instance = MakeInstance(path);
  if (!instance->Acquire(500)) {
    Say("busy");
    return 1;
  }
  Say("held");
  WaitForStdinToClose();
  instance->Release();
  return 0;
}

int TryLock(const char* path) {
  return MakeInstance(path)->Acquire(500) ? 0 : 1;
}

int LockLog(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return 1;
  Say("locked");
  WaitForStdinToClose();
  ::close(fd);
  return 0;
}

int SendSession(const char* text) {
  QLocalSocket socket;
  socket.connectToServer(TSessionServer::SocketPath());
  if (!socket.waitForConnected(5000))
    return 1;
  socket.write(text);
  if (!socket.waitForBytesWritten(5000))
    return 1;
  socket.disconnectFromServer();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "self-check") == 0)
    return SelfCheck();
  if (argc == 3 && std::strcmp(mode, "hold-lock") == 0)
    return HoldLock(argv[2]);
  if (argc == 3 && std::strcmp(mode, "try-lock") == 0)
    return TryLock(argv[2]);
  if (argc == 3 && std::strcmp(mode, "lock-log") == 0)
    return LockLog(argv[2]);
  if (argc == 3 && std::strcmp(mode, "send-session") == 0)
    return SendSession(argv[2]);
  std::fprintf(stderr, "core_helper: unknown mode\n");
  return 2;
}

// SPDX-License-Identifier: Apache-2.0
#include "core/SessionClient.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include "core/SessionServer.h"

// Makes one attempt to deliver a line and disconnects without waiting for an answer, so true means
// written, not carried out. All waits share one deadline. An inner newline is refused because the
// server would read two commands.
bool SendSessionCommand(const QByteArray& command, int timeoutMs) {
  const QString path = TSessionServer::SocketPath();
  if (path.isEmpty() || command.contains('\n')) {
    return false;
  }
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
    return false;
  }
  socket.write(command + '\n');
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
      return false;
    }
  }
  socket.disconnectFromServer();
  return true;
}

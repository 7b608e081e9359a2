// SPDX-License-Identifier: Apache-2.0
#include "core/SessionServer.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

#include "core/RuntimeFolder.h"

#include <sys/stat.h>

namespace {

// Listens on a local socket and turns the lines clients send into Qt signals. Listen first
// examines what lies at the path and removes only a socket that does not answer. AcceptConnections
// then gives each client its own line splitter, which ReadCommands feeds until no bytes are left
// or a line is too long. Nothing is written back to the client.
constexpr char SocketFileName[] = "nxfwloader.session";
constexpr int ProbeWaitMs = 200;

enum class TPathState { Free, StaleSocket, LiveSocket, NotASocket };

// lstat does not follow links, so a symbolic link counts as NotASocket even when it points at a
// socket. A failed lstat counts as Free and leaves the verdict to listen.
TPathState ExaminePath(const QString& path) {
  struct stat status {};
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
    return TPathState::Free;
  if (!S_ISSOCK(status.st_mode))
    return TPathState::NotASocket;
  QLocalSocket probe;
  probe.connectToServer(path);
  const bool live = probe.waitForConnected(ProbeWaitMs);
  probe.abort();
  return live ? TPathState::LiveSocket : TPathState::StaleSocket;
}

}  // namespace

TSessionServer::TSessionServer(QObject* parent) : QObject(parent), Server(new QLocalServer(this)) {
  // Takes effect only when set before listen.
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(Server, &QLocalServer::newConnection, this, &TSessionServer::AcceptConnections);
}

TSessionServer::~TSessionServer() = default;

QString TSessionServer::SocketPath() {
  const QString fromEnvironment = qEnvironmentVariable("NXFW_SESSION_SOCKET");
  if (!fromEnvironment.isEmpty())
    return fromEnvironment;
  const QString folder = PrivateRuntimeFolder();
  return folder.isEmpty() ? QString() : QDir(folder).filePath(QLatin1String(SocketFileName));
}

bool TSessionServer::Listen() {
  if (Server->isListening())
    return true;
  const QString path = SocketPath();
  if (path.isEmpty()) {
    LastError = QStringLiteral("no private runtime folder");
    return false;
  }
  switch (ExaminePath(path)) {
    case TPathState::Free:
      break;
    case TPathState::StaleSocket:
      // The leftover file would make listen fail, as its name is taken.
      QLocalServer::removeServer(path);
      break;
    case TPathState::LiveSocket:
      LastError = QStringLiteral("another process listens on %1").arg(path);
      return false;
    case TPathState::NotASocket:
      LastError = QStringLiteral("%1 exists and is not a socket").arg(path);
      return false;
  }
  if (!Server->listen(path)) {
    LastError = Server->errorString();
    return false;
  }
  return true;
}

QString TSessionServer::ErrorString() const {
  return LastError;
}

void TSessionServer::AcceptConnections() {
  while (QLocalSocket* client = Server->nextPendingConnection()) {
    // Bounds what Qt buffers for a client that sends faster than we read.
    client->setReadBufferSize(4 * MaxLineLength);
    // The readyRead lambda shares ownership, so a half line waits here for the client's next
    // bytes.
    auto lines = std::make_shared<TSessionLines>();
    connect(client, &QLocalSocket::readyRead, this,
            [this, client, lines] { ReadCommands(client, *lines); });
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    // Bytes may have arrived before readyRead was connected, and no further signal would announce
    // them.
    ReadCommands(client, *lines);
  }
}

void TSessionServer::ReadCommands(QLocalSocket* client, TSessionLines& lines) {
  while (client->bytesAvailable() > 0) {
    std::vector<QByteArray> commands;
    const bool goesOn = lines.Feed(client->read(MaxLineLength), commands);
    // Whole lines ahead of an over-long one still run before the client is dropped.
    for (const QByteArray& command : commands) {
      RunCommand(command);
    }
    if (!goesOn) {
      client->abort();
      // Deleted later, not at once, because this may be running inside the socket's own readyRead.
      client->deleteLater();
      return;
    }
  }
}

// The match is exact and case-sensitive; an unknown command is ignored and the connection stays
// open.
void TSessionServer::RunCommand(const QByteArray& command) {
  if (command == "restore")
    emit restoreRequested();
  else if (command == "devnodes-changed")
    emit devNodesChanged();
}

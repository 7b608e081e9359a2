// SPDX-License-Identifier: Apache-2.0
// The application's session socket: other processes of the same user ask the
// running copy to restore its window ("restore") or tell it that device nodes
// changed ("devnodes-changed"), one command per line ended by "\n".
#pragma once

#include <QObject>
#include <QString>

#include "core/SessionLines.h"

class QLocalServer;
class QLocalSocket;

class TSessionServer : public QObject {
  Q_OBJECT

 public:
  // Longest command line accepted; a client that sends a longer line, ended
  // or not, is disconnected (TSessionLines).
  static constexpr qsizetype MaxLineLength = TSessionLines::MaxLineLength;

  explicit TSessionServer(QObject* parent = nullptr);
  ~TSessionServer() override;

  // NXFW_SESSION_SOCKET when set, else "nxfwloader.session" in the private
  // runtime folder (PrivateRuntimeFolder); empty without one.
  static QString SocketPath();

  // Listens on SocketPath(), reachable by this user only. A socket file left
  // by a crashed copy is removed first. False when the path is in use by a
  // live server, is something other than a socket, or cannot be bound.
  bool Listen();
  QString ErrorString() const;

 signals:
  void restoreRequested();
  void devNodesChanged();

 private:
  void AcceptConnections();
  void ReadCommands(QLocalSocket* client, TSessionLines& lines);
  void RunCommand(const QByteArray& command);

  QLocalServer* Server;
  QString LastError;
};

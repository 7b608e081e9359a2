// SPDX-License-Identifier: Apache-2.0
// A PostgreSQL server of a test's own, from Debian's server package: its
// data folder in a private temporary folder of the user it runs as (nobody,
// when the tests run as root), so that any checkout can run it, its own free
// port on 127.0.0.1 (no Unix socket), TLS with a certificate of its own
// unless asked not to, one user who logs in with a password; its log tells
// every connection. Stopped and removed with the object. Servers left behind
// by a test that died are stopped and removed by the next one.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class TPostgresServer {
 public:
  // Why no server can be run here (no server binaries, no driver, no
  // unprivileged user); empty when one can.
  static QString Unavailable();

  // `tls`: the server takes TLS connections (a self-signed certificate);
  // without it, it speaks in the clear only.
  explicit TPostgresServer(bool tls = true);
  ~TPostgresServer();

  TPostgresServer(const TPostgresServer&) = delete;
  TPostgresServer& operator=(const TPostgresServer&) = delete;

  // Makes the data folder, starts the server and creates the database.
  bool Create(QString& error);
  bool Start(QString& error);
  bool Stop(QString& error);
  // Stops (SIGSTOP) or resumes every process of the running server: its
  // connections stay open and the kernel still takes what clients send, but
  // nothing is answered. A frozen server is resumed before it is stopped.
  bool Freeze(bool frozen);

  int Port() const { return ServerPort; }
  const QString& Password() const { return UserPassword; }
  // How the programs name it (the password is not in it), as the server's
  // own superuser or as `user`.
  QString ConnectionText() const;
  QString ConnectionText(const QString& user) const;
  // A password file for the programs, in the standard format.
  QString PasswordFile(const QString& password) const;
  QString PasswordFile() const { return PasswordFile(UserPassword); }
  QString PasswordFile(const QString& user, const QString& password) const;
  // A new login in the group role `role` (the roles exist once a program
  // has brought the database up); its password, empty with `error`.
  QString AddLogin(const QString& name, const QString& role, QString& error) const;
  // The server's log so far.
  QString Log() const;
  // Its self-signed certificate (for CN=127.0.0.1), which a client that
  // checks the server's identity takes as its authority.
  QString CertificateFile() const;

 private:
  bool Command(const QString& tool, const QStringList& arguments, QString& error) const;
  void RemoveLeftovers() const;
  bool MakeCertificate(QString& error) const;

  QString Base;  // what the test owns: the data folder and the files beside it
  QString Data;
  int ServerPort = 0;
  QString UserPassword;
  bool Tls = true;
  bool Running = false;
  bool Frozen = false;
};

// A connection of the test's own to the server's database; closed with the
// object.
class TServerConnection {
 public:
  explicit TServerConnection(const TPostgresServer& server,
                             const QString& database = QStringLiteral("history"));
  // As the login `user`.
  TServerConnection(const TPostgresServer& server, const QString& user, const QString& password);
  ~TServerConnection();
  QSqlDatabase& Db() { return Connection; }
  bool IsOpen() const { return Connection.isOpen(); }

 private:
  TServerConnection(const TPostgresServer& server, const QString& database, const QString& user,
                    const QString& password);
  QSqlDatabase Connection;
};

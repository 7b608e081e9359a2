// SPDX-License-Identifier: Apache-2.0
#include "core/SessionServer.h"

#include "tests/core/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>

namespace {

// Drives a session server over real local sockets: raw bytes go in through client connections, and
// spies count the restore and device-node signals that come out. SetUp points the server's socket
// path into a temporary folder of the test's own, and TearDown puts the environment back. Server
// and spies live in the test's thread, so the server reacts only while a spy waits or
// processEvents runs. The last tests look at the socket file itself: its permissions, a leftover
// one, and a path already taken.
class SessionServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureCoreApplication();
    Saved = qgetenv("NXFW_SESSION_SOCKET");
    qputenv("NXFW_SESSION_SOCKET", QFile::encodeName(SocketFile()));
  }
  void TearDown() override {
    // A null array means the variable was not set at all; putting it back with qputenv would leave
    // it defined but empty.
    if (Saved.isNull())
      qunsetenv("NXFW_SESSION_SOCKET");
    else
      qputenv("NXFW_SESSION_SOCKET", Saved);
  }
  QString SocketFile() const { return Folder.filePath(QStringLiteral("session")); }

  // Sends `text` on one connection, then "devnodes-changed\n" as a marker,
  // and waits until the marker has been seen: `devNodesInText` signals for
  // the text, one for the marker.
  void SendAndSettle(const QByteArray& text, QSignalSpy& devNodes, int devNodesInText) {
    QLocalSocket client;
    client.connectToServer(SocketFile());
    ASSERT_TRUE(client.waitForConnected(5000));
    // The spy keeps counting across calls, so the target builds on the present count: with 3 seen
    // and 1 due from the text, it is 3 + 1 + 1 = 5.
    const qsizetype expected = devNodes.count() + devNodesInText + 1;
    client.write(text);
    client.flush();
    client.write("devnodes-changed\n");
    client.flush();
    // One wait may cover several signals or just one, so the count decides. A timeout ends only
    // this helper, not the calling test.
    while (devNodes.count() < expected)
      ASSERT_TRUE(devNodes.wait(5000));
  }

  QTemporaryDir Folder;
  QByteArray Saved;
};

TEST_F(SessionServerTest, SocketPathFromEnvironmentOrRuntimeFolder) {
  EXPECT_EQ(TSessionServer::SocketPath(), SocketFile());
  // TearDown restores this variable, but the runtime folder's variable is changed only here and
  // has to be put back below.
  qunsetenv("NXFW_SESSION_SOCKET");
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Folder.path()));
  EXPECT_EQ(TSessionServer::SocketPath(), Folder.filePath(QStringLiteral("nxfwloader.session")));
  if (savedRuntime.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

struct TCommandCase {
  const char* Text;
  int Restores;
  int DevNodes;  // not counting the marker
};

// A match is exact except for a carriage return before the line end. The last case holds seven
// lines that must all be ignored, among them wrong case, a space on either side, a longer word and
// an empty line.
const TCommandCase CommandCases[] = {
    {"restore\n", 1, 0},
    {"devnodes-changed\n", 0, 1},
    {"restore\ndevnodes-changed\nrestore\n", 2, 1},
    {"restore\r\n", 1, 0},
    {"hello\nRESTORE\n restore\nrestore \nrestore-now\n\ndevnodes\n", 0, 0},
};

TEST_F(SessionServerTest, AnswersOneLineCommands) {
  TSessionServer server;
  ASSERT_TRUE(server.Listen()) << server.ErrorString().toStdString();
  QSignalSpy restores(&server, &TSessionServer::restoreRequested);
  QSignalSpy devNodes(&server, &TSessionServer::devNodesChanged);
  for (const TCommandCase& c : CommandCases) {
    // One server and one pair of spies serve all the cases, so each is judged by the growth of the
    // counts.
    const qsizetype restoresBefore = restores.count();
    const qsizetype devNodesBefore = devNodes.count();
    SendAndSettle(c.Text, devNodes, c.DevNodes);
    EXPECT_EQ(devNodes.count() - devNodesBefore, c.DevNodes + 1) << c.Text;
    // Needs no wait of its own: the marker was sent last on the same connection, so the lines
    // before it have been handled.
    EXPECT_EQ(restores.count() - restoresBefore, c.Restores) << c.Text;
  }
}

TEST_F(SessionServerTest, CommandSplitAcrossWritesIsRead) {
  TSessionServer server;
  ASSERT_TRUE(server.Listen());
  QSignalSpy restores(&server, &TSessionServer::restoreRequested);
  QLocalSocket client;
  client.connectToServer(SocketFile());
  ASSERT_TRUE(client.waitForConnected(5000));
  // The pieces join to two restore lines; the third ends the first line and begins the second.
  // Running events after each lets the server meet unfinished lines.
  for (const char* piece : {"res", "to", "re\nrest", "ore\n"}) {
    client.write(piece);
    client.flush();
    QCoreApplication::processEvents();
  }
  while (restores.count() < 2)
    ASSERT_TRUE(restores.wait(5000));
  EXPECT_EQ(restores.count(), 2);
}

TEST_F(SessionServerTest, EndlessLineDropsTheClientOnly) {
  TSessionServer server;
  ASSERT_TRUE(server.Listen());
  QSignalSpy restores(&server, &TSessionServer::restoreRequested);

  QLocalSocket flooder;
  flooder.connectToServer(SocketFile());
  ASSERT_TRUE(flooder.waitForConnected(5000));
  // Made before the flood, since the drop may already be noticed inside the loop; the wait below
  // therefore checks the count first.
  QSignalSpy dropped(&flooder, &QLocalSocket::disconnected);
  const QByteArray noLineEnd(64 * 1024, 'x');
  // Sends at most 16 * 64 KiB = 1 MiB without a line end, and stops early once the client sees the
  // drop.
  for (int i = 0; i < 16 && flooder.state() == QLocalSocket::ConnectedState; ++i) {
    flooder.write(noLineEnd);
    flooder.flush();
    QCoreApplication::processEvents();
  }
  while (dropped.count() == 0)
    ASSERT_TRUE(dropped.wait(5000));

  // A full-length line is still fine, and the server still answers.
  QLocalSocket client;
  client.connectToServer(SocketFile());
  ASSERT_TRUE(client.waitForConnected(5000));
  // Exactly the longest allowed line, its end not counted. The restore behind it shows that the
  // same connection is still read.
  client.write(QByteArray(TSessionServer::MaxLineLength, 'y') + "\nrestore\n");
  client.flush();
  while (restores.count() == 0)
    ASSERT_TRUE(restores.wait(5000));
  EXPECT_EQ(client.state(), QLocalSocket::ConnectedState);
}

// A line longer than allowed drops its client also when its end came with
// it: nothing after it is taken.
TEST_F(SessionServerTest, AnOverLongLineDropsItsClientEvenWhenEnded) {
  TSessionServer server;
  ASSERT_TRUE(server.Listen());
  QSignalSpy restores(&server, &TSessionServer::restoreRequested);
  QLocalSocket client;
  client.connectToServer(SocketFile());
  ASSERT_TRUE(client.waitForConnected(5000));
  QSignalSpy dropped(&client, &QLocalSocket::disconnected);
  // One byte over the limit, with the line end and a valid command in the same write.
  client.write(QByteArray(TSessionServer::MaxLineLength + 1, 'x') + "\nrestore\n");
  client.flush();
  ASSERT_TRUE(dropped.wait(5000));
  EXPECT_EQ(restores.count(), 0);
}

TEST_F(SessionServerTest, CommandFromAnotherProcess) {
  TSessionServer server;
  ASSERT_TRUE(server.Listen());
  QSignalSpy restores(&server, &TSessionServer::restoreRequested);
  QProcess sender;
  sender.start(HelperPath(), {QStringLiteral("send-session"), QStringLiteral("restore\n")});
  while (restores.count() == 0)
    ASSERT_TRUE(restores.wait(5000));
  // The helper may have ended while the spy waited, and waitForFinished returns false for a
  // process that is no longer running.
  if (sender.state() != QProcess::NotRunning) {
    ASSERT_TRUE(sender.waitForFinished(60000));
  }
  EXPECT_EQ(sender.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(sender.exitCode(), 0);
}

TEST_F(SessionServerTest, SocketIsOwnerOnly) {
  TSessionServer server;
  ASSERT_TRUE(server.Listen());
  const QFileInfo socket(SocketFile());
  ASSERT_TRUE(socket.exists());
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  EXPECT_EQ(socket.permissions() & others, QFile::Permissions());
}

TEST_F(SessionServerTest, StaleSocketIsReplaced) {
  // A socket file whose server is gone, as a crash leaves it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(SocketFile());
  // Strictly less, so that a zero byte of the cleared address still ends the path.
  ASSERT_LT(static_cast<size_t>(path.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  // bind creates the socket file and close does not remove it, so the name stays with nobody
  // listening.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(SocketFile()));

  TSessionServer server;
  ASSERT_TRUE(server.Listen()) << server.ErrorString().toStdString();
  QSignalSpy devNodes(&server, &TSessionServer::devNodesChanged);
  SendAndSettle(QByteArray(), devNodes, 0);
}

TEST_F(SessionServerTest, LiveServerOrOtherFileIsLeftAlone) {
  QLocalServer other;
  ASSERT_TRUE(other.listen(SocketFile()));
  TSessionServer server;
  EXPECT_FALSE(server.Listen());
  QLocalSocket client;
  client.connectToServer(SocketFile());
  EXPECT_TRUE(client.waitForConnected(5000));
  client.abort();
  // Closing the other server removes its socket file, which frees the path for an ordinary file.
  other.close();

  WriteFileBytes(SocketFile(), "user data");
  EXPECT_FALSE(server.Listen());
  EXPECT_EQ(ReadFileBytes(SocketFile()), QByteArray("user data"));
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "PostgresServer.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Runs a throwaway PostgreSQL server for tests by driving the installed command-line tools. The
// constructor clears what dead test processes left, then picks a folder and a password; Create
// fills the data folder, writes the configuration and certificate, starts the server and adds the
// database, and must succeed before logins or connections are of use. When the tests run as root,
// the tools run as an unprivileged user, so the files they need are handed over first. Port,
// running and frozen state are kept in the object, and its destructor stops the server and deletes
// the folder.
constexpr int CommandMs = 120000;
constexpr const char* ServerUser = "nxfw";
constexpr const char* UnprivilegedUser = "nobody";

// The newest server version's tools.
QString BinDir() {
  const QDir root(QStringLiteral("/usr/lib/postgresql"));
  QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // Compared as numbers, newest first: as text, "9" would come before "15". A name that is not a
  // number counts as 0 and goes last.
  std::sort(versions.begin(), versions.end(),
            [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
  for (const QString& version : versions) {
    const QString bin = root.filePath(version + QStringLiteral("/bin"));
    // Both tools are required, so a version folder without the server programs is passed over for
    // the next older one.
    if (QFile::exists(bin + QStringLiteral("/initdb")) &&
        QFile::exists(bin + QStringLiteral("/pg_ctl"))) {
      return bin;
    }
  }
  return {};
}

bool AsRoot() {
  return ::geteuid() == 0;
}

// Null when the system has no such user. The result points into storage of the C library that a
// later lookup may overwrite, so use it at once and do not free it.
const passwd* Unprivileged() {
  return ::getpwnam(UnprivilegedUser);
}

// Hands a path to the user the server runs as.
void GiveAway(const QString& path) {
  // Does nothing unless running as root, since otherwise the tools run as the user who made the
  // files.
  if (const passwd* user = AsRoot() ? Unprivileged() : nullptr) {
    [[maybe_unused]] const int ignored =
        ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid);
  }
}

// Asking for port 0 lets the kernel choose a free one. The probe closes on return, so another
// process may take the port before the server does, which is why Start tries more than once. Gives
// 0 when listening fails.
int FreePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0) ? probe.serverPort() : 0;
}

bool WriteFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  file.write(bytes);
  file.close();
  // Set after the writing is done, so even a file its owner may just read, such as the initial
  // password, can be filled first.
  return file.setPermissions(permissions);
}

// The servers' folders lie in the system's temporary folder, which the user
// the server runs as can reach from any checkout: a build folder under a
// private home (root's, mode 0700) is out of that user's reach. As root the
// fixed /tmp, in case TMPDIR names a folder of root's own.
constexpr char FolderPrefix[] = "nxfw-history-postgres-";

QString Folder() {
  return AsRoot() ? QStringLiteral("/tmp") : QDir::tempPath();
}

// A new folder of the server's own, private to the user it runs as:
// "<prefix><pid>-<n>-XXXXXX", mode 0700. Empty when it cannot be made.
QString MakeServerFolder(int number) {
  // For process 4711 the first name is "nxfw-history-postgres-4711-0-XXXXXX". The process number
  // must come right after the prefix, because RemoveLeftovers reads it from there. mkdtemp writes
  // the final letters into this buffer, so it cannot be const.
  QByteArray path = QFile::encodeName(Folder() + QLatin1Char('/') + QLatin1String(FolderPrefix) +
                                      QStringLiteral("%1-%2-XXXXXX").arg(::getpid()).arg(number));
  if (::mkdtemp(path.data()) == nullptr) {
    return {};
  }
  return QFile::decodeName(path);
}

}  // namespace

QString TPostgresServer::Unavailable() {
  if (BinDir().isEmpty()) {
    return QStringLiteral(
        "no PostgreSQL server (initdb, pg_ctl) under /usr/lib/postgresql/*/bin; "
        "scripts/setup-deps installs the Debian package postgresql");
  }
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
    return QStringLiteral(
        "the toolkit's PostgreSQL driver is missing; scripts/setup-deps installs "
        "the Debian package libqt6sql6-psql");
  }
  if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
    return QStringLiteral(
        "no openssl to make the server's certificate; scripts/setup-deps installs the "
        "Debian package openssl");
  }
  // Matters just for root: PostgreSQL refuses to run as root, so another user and a way to become
  // that user are needed.
  if (AsRoot() &&
      (Unprivileged() == nullptr || !QFile::exists(QStringLiteral("/usr/sbin/runuser")))) {
    return QStringLiteral(
        "running as root, and no user 'nobody' or no runuser to run the server "
        "as an unprivileged user");
  }
  return {};
}

TPostgresServer::TPostgresServer(bool tls) : Tls(tls) {
  // Shared by all objects of the process, so that two servers in one test get different folder
  // names.
  static QAtomicInt counter;
  RemoveLeftovers();
  // A failure leaves Base empty; a constructor cannot report it, so Create does.
  Base = MakeServerFolder(counter.fetchAndAddRelaxed(1));
  Data = Base.isEmpty() ? QString() : Base + QStringLiteral("/data");
  // In base 36 the password has digits and lower-case letters alone, so it needs no escaping in an
  // SQL string or in a password file, where ':' separates fields.
  UserPassword = QStringLiteral("pw-%1").arg(QRandomGenerator::system()->generate64(), 0, 36);
}

TPostgresServer::~TPostgresServer() {
  Freeze(false);
  QString ignored;
  Stop(ignored);
  // An empty path would mean the current folder to QDir, and removing that recursively would
  // delete the files of whoever runs the tests.
  if (!Base.isEmpty()) {
    QDir(Base).removeRecursively();
  }
}

// Folders of test processes that are gone: their servers are stopped at
// once and their files removed.
void TPostgresServer::RemoveLeftovers() const {
  const QDir folder(Folder(), QLatin1String(FolderPrefix) + QLatin1Char('*'));
  for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // sizeof counts the terminating zero, hence the minus 1: the prefix is 22 characters long, and
    // "4711-0-abcdef" remains, whose first part is the owner's process number.
    const pid_t owner = static_cast<pid_t>(
        name.mid(qsizetype(sizeof FolderPrefix) - 1).section(QLatin1Char('-'), 0, 0).toLongLong());
    // Signal 0 sends nothing and just tests whether the process exists. ESRCH alone proves that it
    // is gone; a process of another user gives EPERM and is left in peace. Numbers of 0 or below
    // are excluded first, because kill takes them as process groups.
    if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) {
      continue;
    }
    const QString data = folder.filePath(name + QStringLiteral("/data"));
    // The server keeps this file while it runs. The immediate mode skips an orderly shutdown,
    // which is no loss for data about to be deleted.
    if (QFile::exists(data + QStringLiteral("/postmaster.pid"))) {
      QString ignored;
      Command(QStringLiteral("pg_ctl"),
              {QStringLiteral("-D"), data, QStringLiteral("-m"), QStringLiteral("immediate"),
               QStringLiteral("-w"), QStringLiteral("stop")},
              ignored);
    }
    QDir(folder.filePath(name)).removeRecursively();
  }
}

bool TPostgresServer::Command(const QString& tool, const QStringList& arguments,
                              QString& error) const {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  // The child would otherwise inherit the folder the tests were started in, which the unprivileged
  // user may not be able to enter.
  process.setWorkingDirectory(QDir::tempPath());
  const QString program = BinDir() + QLatin1Char('/') + tool;
  // The "--" ends the options of runuser, so that "-D" and the like reach the tool itself.
  if (AsRoot()) {
    process.start(QStringLiteral("/usr/sbin/runuser"),
                  QStringList{QStringLiteral("-u"), QLatin1String(UnprivilegedUser),
                              QStringLiteral("--"), program} +
                      arguments);
  } else {
    process.start(program, arguments);
  }
  // The exit code means something just after a normal exit, so it is looked at last. The limit of
  // 120 s is twice the 60 s pg_ctl is told to wait, so pg_ctl gives up first and its own message
  // ends up in the error.
  if (!process.waitForFinished(CommandMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    error = tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
    return false;
  }
  return true;
}

bool TPostgresServer::Create(QString& error) {
  if (Base.isEmpty() || !QDir().mkpath(Data)) {
    error = QStringLiteral("cannot make a server folder in ") + Folder();
    return false;
  }
  // The server refuses a data folder that others can write to or freely read, and mkpath follows
  // the umask.
  QFile::setPermissions(Data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Both must change hands before initdb runs, as it writes into them as the unprivileged user.
  GiveAway(Base);
  GiveAway(Data);
  const QString passwordFile = Base + QStringLiteral("/initial-password");
  if (!WriteFile(passwordFile, UserPassword.toUtf8() + '\n', QFile::ReadOwner)) {
    error = QStringLiteral("cannot write ") + passwordFile;
    return false;
  }
  GiveAway(passwordFile);
  // With scram-sha-256 every connection has to give its password, so wrong ones are really
  // refused. The fixed locale and encoding keep sorting and text the same on each machine.
  if (!Command(QStringLiteral("initdb"),
               {QStringLiteral("-D"), Data, QStringLiteral("-U"), QLatin1String(ServerUser),
                QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--auth=scram-sha-256"),
                QStringLiteral("--no-locale"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--no-sync")},
               error)) {
    return false;
  }
  QFile::remove(passwordFile);
  // Reached over TCP on 127.0.0.1 only; quick rather than durable.
  QFile config(Data + QStringLiteral("/postgresql.conf"));
  // Appended because the last setting of a name wins, so these lines override those initdb wrote.
  if (!config.open(QIODevice::Append)) {
    error = QStringLiteral("cannot extend postgresql.conf");
    return false;
  }
  config.write(
      "listen_addresses = '127.0.0.1'\n"
      "unix_socket_directories = ''\n"
      "fsync = off\n"
      "shared_buffers = 16MB\n"
      "max_connections = 30\n"
      "log_connections = on\n");
  if (Tls) {
    config.write("ssl = on\n");
  }
  config.close();
  // Has its place between initdb, which wants an empty data folder, and Start, which fails with
  // "ssl = on" when the certificate or key is absent.
  if (Tls && !MakeCertificate(error)) {
    return false;
  }
  if (!Start(error)) {
    return false;
  }
  // Connects to the standard database "postgres", since "history" does not exist yet. The query is
  // declared after the connection and so is destroyed before it, as Qt requires.
  TServerConnection admin(*this, QStringLiteral("postgres"));
  QSqlQuery create(admin.Db());
  if (!admin.IsOpen() || !create.exec(QStringLiteral("CREATE DATABASE history"))) {
    error = QStringLiteral("cannot create the database: ") +
            (admin.IsOpen() ? create.lastError().text() : admin.Db().lastError().text());
    return false;
  }
  return true;
}

// A self-signed certificate: clients that ask for TLS get it, and only those
// that verify the server (verify-ca, verify-full) would refuse it.
bool TPostgresServer::MakeCertificate(QString& error) const {
  // The names the server looks for by default in its data folder, so the configuration needs no
  // paths.
  const QString key = Data + QStringLiteral("/server.key");
  const QString certificate = Data + QStringLiteral("/server.crt");
  QProcess openssl;
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  // "-nodes" leaves the key without a passphrase, which nobody would be there to type at the
  // start. openssl runs as the user of the tests and not through Command, so both files are handed
  // over afterwards.
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
  if (!openssl.waitForFinished(CommandMs) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll());
    return false;
  }
  // The server refuses to start with a private key that other users can read.
  QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
  GiveAway(key);
  GiveAway(certificate);
  return true;
}

QString TPostgresServer::CertificateFile() const {
  return Data + QStringLiteral("/server.crt");
}

QString TPostgresServer::Log() const {
  QFile log(Base + QStringLiteral("/log"));
  // Empty as well when the file is not there, as before the first start.
  return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

bool TPostgresServer::Start(QString& error) {
  if (Running) {
    return true;
  }
  // Its first port is kept: clients find it where it was.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A restart tries the former port first; the second and third attempts take a new one, in case
    // another process holds it. Connection texts and password files made earlier name the old port
    // then.
    if (ServerPort == 0 || attempt > 0) {
      ServerPort = FreePort();
    }
    // Read after postgresql.conf, so its port wins. Truncating it leaves one port line however
    // often the server is started.
    QFile config(Data + QStringLiteral("/postgresql.auto.conf"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      error = QStringLiteral("cannot write postgresql.auto.conf");
      return false;
    }
    config.write(QStringLiteral("port = %1\n").arg(ServerPort).toUtf8());
    config.close();
    GiveAway(config.fileName());
    // "-w" waits until the server accepts connections, so callers can connect as soon as this
    // returns true.
    if (Command(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), Data, QStringLiteral("-l"), Base + QStringLiteral("/log"),
                 QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                 QStringLiteral("start")},
                error)) {
      Running = true;
      return true;
    }
  }
  return false;
}

bool TPostgresServer::Freeze(bool frozen) {
  // Nothing to do: true when a running server is already in the state asked for, false when no
  // server runs.
  if (!Running || Frozen == frozen) {
    return Running;
  }
  QFile pidFile(Data + QStringLiteral("/postmaster.pid"));
  if (!pidFile.open(QIODevice::ReadOnly)) {
    return false;
  }
  // The first line of this file is the process number of the postmaster.
  const qint64 postmaster = QString::fromLatin1(pidFile.readLine()).trimmed().toLongLong();
  if (postmaster <= 0) {
    return false;
  }
  // The server's processes: the postmaster and its children.
  std::vector<pid_t> processes{static_cast<pid_t>(postmaster)};
  // Entries of /proc that are no processes have no status file and are skipped. In a line such as
  // "PPid:  4711" the number starts after five characters; the processes whose parent is the
  // postmaster serve the connections and the background work.
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile status(QStringLiteral("/proc/%1/status").arg(entry));
    if (!status.open(QIODevice::ReadOnly)) {
      continue;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("PPid:") && line.mid(5).trimmed().toLongLong() == postmaster) {
        processes.push_back(static_cast<pid_t>(entry.toLongLong()));
      }
    }
  }
  for (const pid_t process : processes) {
    ::kill(process, frozen ? SIGSTOP : SIGCONT);
  }
  Frozen = frozen;
  return true;
}

bool TPostgresServer::Stop(QString& error) {
  if (!Running) {
    return true;
  }
  // A process halted by SIGSTOP cannot act on the request to shut down, and pg_ctl would wait out
  // its 60 s.
  Freeze(false);
  // The fast mode disconnects clients instead of waiting for them to leave. After a failure
  // Running stays true, so the destructor tries again.
  Running = !Command(
      QStringLiteral("pg_ctl"),
      {QStringLiteral("-D"), Data, QStringLiteral("-m"), QStringLiteral("fast"),
       QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("stop")},
      error);
  return !Running;
}

QString TPostgresServer::ConnectionText() const {
  return ConnectionText(QLatin1String(ServerUser));
}

QString TPostgresServer::ConnectionText(const QString& user) const {
  return QStringLiteral("host=127.0.0.1 port=%1 dbname=history user=%2").arg(ServerPort).arg(user);
}

QString TPostgresServer::PasswordFile(const QString& password) const {
  return PasswordFile(QLatin1String(ServerUser), password);
}

// One line in the form host:port:database:user:password. The client library ignores a password
// file that group or others can access, hence the owner's permissions. Each call makes a new file
// for the port of that moment, so a file with a wrong password can exist beside the right one.
QString TPostgresServer::PasswordFile(const QString& user, const QString& password) const {
  static QAtomicInt counter;
  const QString path = Base + QStringLiteral("/pgpass-%1").arg(counter.fetchAndAddRelaxed(1));
  WriteFile(
      path,
      QStringLiteral("127.0.0.1:%1:history:%2:%3\n").arg(ServerPort).arg(user, password).toUtf8(),
      QFile::ReadOwner | QFile::WriteOwner);
  return path;
}

// The name goes into the statement without quotes, so PostgreSQL folds it to lower case: a login
// added as "Anna" must connect as "anna". The role has to exist already.
QString TPostgresServer::AddLogin(const QString& name, const QString& role, QString& error) const {
  const QString password =
      QStringLiteral("pw-%1").arg(QRandomGenerator::system()->generate64(), 0, 36);
  TServerConnection admin(*this);
  QSqlQuery create(admin.Db());
  // Names and passwords of the test's own making: plain words.
  if (!admin.IsOpen() ||
      !create.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE %3")
                       .arg(name, password, role))) {
    error = admin.IsOpen() ? create.lastError().text() : admin.Db().lastError().text();
    return {};
  }
  return password;
}

// Logs in as the superuser that initdb created.
TServerConnection::TServerConnection(const TPostgresServer& server, const QString& database)
    : TServerConnection(server, database, QLatin1String(ServerUser), server.Password()) {}

TServerConnection::TServerConnection(const TPostgresServer& server, const QString& user,
                                     const QString& password)
    : TServerConnection(server, QStringLiteral("history"), user, password) {}

TServerConnection::TServerConnection(const TPostgresServer& server, const QString& database,
                                     const QString& user, const QString& password) {
  static QAtomicInt counter;
  // The name must be new each time, because adding a connection under a name in use replaces the
  // one that has it.
  Connection = QSqlDatabase::addDatabase(
      QStringLiteral("QPSQL"), QStringLiteral("test-server-%1").arg(counter.fetchAndAddRelaxed(1)));
  Connection.setHostName(QStringLiteral("127.0.0.1"));
  Connection.setPort(server.Port());
  Connection.setDatabaseName(database);
  Connection.setUserName(user);
  Connection.setPassword(password);
  // A frozen server still accepts the TCP connection but does not answer; this limit makes the
  // attempt fail after about 10 s instead of hanging.
  Connection.setConnectOptions(QStringLiteral("connect_timeout=10"));
  // A failure is not reported here: callers ask IsOpen and read the reason from lastError.
  Connection.open();
}

TServerConnection::~TServerConnection() {
  // The name is saved first, as it is lost once the handle is replaced. The handle must be let go
  // before removeDatabase, which otherwise finds the connection still in use; for the same reason
  // queries and copies made from Db() must be gone before this object.
  const QString name = Connection.connectionName();
  Connection.close();
  Connection = QSqlDatabase();
  QSqlDatabase::removeDatabase(name);
}

// SPDX-License-Identifier: Apache-2.0
// The real program's window under a real window manager (run by
// run-under-wm), as docks and task bars see it: its class is the program's
// name, which the desktop entry's StartupWMClass gives, and it carries the
// program's icon in the sizes a task bar asks for.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "AppTestSupport.h"
#include "app/ProgramIdentity.h"

namespace {

constexpr int WaitMs = 30000;

QString Xprop(const QStringList& arguments) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), arguments);
  if (!xprop.waitForFinished(WaitMs) || xprop.exitCode() != 0) {
    return {};
  }
  return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

// The window manager's client window that process `pid` owns; empty while
// there is none.
QString WindowOf(qint64 pid) {
  const QString list = Xprop({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
  static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
  for (auto match = id.globalMatch(list); match.hasNext();) {
    const QString window = match.next().captured();
    const QString owner = Xprop({QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID")});
    if (owner.trimmed().endsWith(QStringLiteral("= ") + QString::number(pid))) {
      return window;
    }
  }
  return {};
}

// The sizes of the icons in the window's _NET_WM_ICON: each is its width,
// its height and that many pixels, as numbers.
QList<QSize> IconSizes(const QString& window) {
  const QString text = Xprop({QStringLiteral("-id"), window, QStringLiteral("-notype"),
                              QStringLiteral("-f"), QStringLiteral("_NET_WM_ICON"),
                              QStringLiteral("32c"), QStringLiteral("_NET_WM_ICON")});
  const qsizetype equals = text.indexOf(QLatin1Char('='));
  if (equals < 0) {
    return {};
  }
  const QStringList numbers = text.mid(equals + 1).split(QLatin1Char(','));
  QList<QSize> sizes;
  for (qsizetype at = 0; at + 1 < numbers.size();) {
    const int width = numbers[at].trimmed().toInt();
    const int height = numbers[at + 1].trimmed().toInt();
    if (width <= 0 || height <= 0) {
      break;
    }
    sizes << QSize(width, height);
    at += 2 + qsizetype{width} * height;
  }
  return sizes;
}

TEST(IdentityUnderWm, TheProgramsWindowCarriesItsClassAndIcon) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString program = folder.filePath(QStringLiteral("nxfwloader"));
  ASSERT_TRUE(QFile::copy(BuildDir() + QStringLiteral("/nxfwloader"), program));
  QFile settings(folder.filePath(QStringLiteral("NXFWLoader.ini")));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[COMMON]\r\nLanguage=english\r\n");
  settings.close();

  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("HOME"), folder.filePath(QStringLiteral("home")));
  // Both stand-in driver libraries, and no emulator to find devices on.
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), BuildDir() + QStringLiteral("/sim/lib"));
  env.insert(QStringLiteral("NXFW_SIMBUS"), folder.filePath(QStringLiteral("no-emulator")));
  env.remove(QStringLiteral("NXFW_SESSION_SOCKET"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(program, {});
  ASSERT_TRUE(process.waitForStarted(WaitMs));

  QString window;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        window = WindowOf(process.processId());
        return !window.isEmpty();
      },
      WaitMs))
      << "no window of the program";
  if (!window.isEmpty()) {
    const QString windowClass = Xprop({QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")});
    const QString name = QLatin1String(ProgramName);
    EXPECT_EQ(windowClass.trimmed(), QStringLiteral("WM_CLASS(STRING) = \"") + name +
                                         QStringLiteral("\", \"") + name + QLatin1Char('"'));
    const QList<QSize> sizes = IconSizes(window);
    for (int size : {16, 32, 48}) {
      EXPECT_TRUE(sizes.contains(QSize(size, size)))
          << size << " missing among " << sizes.size() << ", the first "
          << (sizes.isEmpty() ? 0 : sizes.front().width());
    }
  }
  // The end of the session closes it as the user would.
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_TRUE(process.waitForFinished(WaitMs));
  EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace

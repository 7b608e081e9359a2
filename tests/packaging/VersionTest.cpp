// SPDX-License-Identifier: Apache-2.0
// The version a build carries (cmake/NxfwVersionOf.cmake, asked as a script
// as scripts/package asks it), on git repositories of the test's own: a
// release, builds between releases, sources without their history.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ToolRun.h"

namespace {

class SourceVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindTool(QStringLiteral("git")).isEmpty()) {
      GTEST_SKIP() << "git is not installed";
    }
    ASSERT_TRUE(Sources.isValid());
    Write(QStringLiteral("CMakeLists.txt"),
          "cmake_minimum_required(VERSION 3.25)\nproject(nxfwloader VERSION 2.3 LANGUAGES CXX)\n");
    Git({QStringLiteral("init"), QStringLiteral("-q")});
  }

  void Write(const QString& name, const QByteArray& text) {
    QFile file(Sources.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // A commit at a given time (seconds since 1970, UTC), whatever the clock.
  QString Commit(qint64 time) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString date = QStringLiteral("@%1 +0000").arg(time);
    env.insert(QStringLiteral("GIT_AUTHOR_DATE"), date);
    env.insert(QStringLiteral("GIT_COMMITTER_DATE"), date);
    Write(QStringLiteral("change"), QByteArray::number(time));
    Git({QStringLiteral("add"), QStringLiteral("-A")});
    Git({QStringLiteral("-c"), QStringLiteral("user.name=Test"), QStringLiteral("-c"),
         QStringLiteral("user.email=test@example.org"), QStringLiteral("commit"),
         QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("change")},
        env);
    return Git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).Out.trimmed();
  }

  TToolRun Git(const QStringList& arguments,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    TToolRun run = RunTool(QStringLiteral("git"),
                           QStringList{QStringLiteral("-C"), Sources.path()} + arguments, env);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    return run;
  }

  // "version commit time", as scripts/package reads it.
  TToolRun Asked() {
    return RunTool(QStringLiteral(NXFW_CMAKE_COMMAND),
                   {QStringLiteral("-DSOURCE=") + Sources.path(), QStringLiteral("-P"),
                    QStringLiteral(NXFW_SOURCE_DIR "/cmake/NxfwVersionOf.cmake")});
  }

  static bool DpkgSortsBefore(const QString& earlier, const QString& later) {
    return RunTool(QStringLiteral("dpkg"),
                   {QStringLiteral("--compare-versions"), earlier, QStringLiteral("lt"), later})
               .ExitCode == 0;
  }

  QTemporaryDir Sources;
};

TEST_F(SourceVersion, BetweenReleasesCarriesTheCommitsTimeAndDigits) {
  const QString commit = Commit(1797576743);  // 2026-12-18 06:52:23 UTC
  const TToolRun run = Asked();
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Out,
            QStringLiteral("2.3+git20261218065223.%1 %2 1797576743\n").arg(commit.left(7), commit));
}

TEST_F(SourceVersion, TheTaggedCommitIsTheRelease) {
  const QString commit = Commit(1797576743);
  Git({QStringLiteral("tag"), QStringLiteral("v2.3")});
  EXPECT_EQ(Asked().Out, QStringLiteral("2.3 %1 1797576743\n").arg(commit));
  // The next commit is a build after the release again.
  Commit(1797576800);
  EXPECT_TRUE(Asked().Out.startsWith(QLatin1String("2.3+git20261218065320.")));
}

// Each build upgrades the one before, the release before it and the
// packages of an earlier revision: a later commit of the same day sorts
// later whatever its digits.
TEST_F(SourceVersion, LaterCommitsSortLater) {
  QStringList versions = {QStringLiteral("2.3-1"), QStringLiteral("2.3-2")};
  for (const qint64 time : {1797576743, 1797576744, 1797580000, 1797700000}) {
    Commit(time);
    versions << Asked().Out.section(QLatin1Char(' '), 0, 0) + QStringLiteral("-1");
  }
  for (int i = 1; i < versions.size(); ++i) {
    EXPECT_TRUE(DpkgSortsBefore(versions[i - 1], versions[i]))
        << versions[i - 1].toStdString() << " before " << versions[i].toStdString();
  }
}

// Unpacked sources (no git history) carry their version in a file; one that
// does not read as one is refused with its name, not taken as a version.
TEST_F(SourceVersion, SourcesWithoutHistorySayItInAFile) {
  ASSERT_TRUE(QDir(Sources.filePath(QStringLiteral(".git"))).removeRecursively());
  EXPECT_EQ(Asked().Out, QStringLiteral("2.3 unknown \n"));
  Write(QStringLiteral("source-version.txt"),
        "2.3+git20261218065223.ad0e894 ad0e894a 1797576743\n");
  EXPECT_EQ(Asked().Out, QStringLiteral("2.3+git20261218065223.ad0e894 ad0e894a 1797576743\n"));
  for (const QByteArray& wrong :
       {QByteArray("2.3\n"), QByteArray("1.9+git1.abc abc 5\n"), QByteArray("2.3 $(reboot) 5\n")}) {
    Write(QStringLiteral("source-version.txt"), wrong);
    const TToolRun run = Asked();
    EXPECT_NE(run.ExitCode, 0) << wrong.toStdString();
    EXPECT_TRUE(run.Err.contains(QLatin1String("source-version.txt")) ||
                run.Err.contains(QLatin1String("not of the project's version")))
        << run.Err.toStdString();
  }
}

}  // namespace

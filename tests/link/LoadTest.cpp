// SPDX-License-Identifier: Apache-2.0
// Loading of the driver libraries, watched from outside: a probe program is
// copied into a folder of its own, with chosen fakes beside it and others on
// the system's search path, and reports what it loaded from where.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The fakes the build made, by what they are.
const std::map<std::string, QString> Fakes = {
    {"ftd2xx", QStringLiteral(FAKE_FTD2XX)},
    {"ftd2xx without FT_GetDeviceInfoList", QStringLiteral(FAKE_FTD2XX_WITHOUT_GETDEVICEINFOLIST)},
    {"NXUSB", QStringLiteral(FAKE_NXUSB)},
    {"NXUSB without SV_Purge", QStringLiteral(FAKE_NXUSB_WITHOUT_PURGE)},
};

enum class From { Beside, Searched, Nowhere };

struct Expected {
  From Where;
  // Loaded into the table and able to open a device.
  bool Loaded;
};

struct LoadCase {
  const char* Name;
  std::vector<std::string> Beside;    // fakes placed beside the executable
  std::vector<std::string> Searched;  // fakes on LD_LIBRARY_PATH
  bool WithApplication;
  Expected Ftd2xx;
  Expected NxUsb;
};

void PrintTo(const LoadCase& load, std::ostream* out) {
  *out << load.Name;
}

// A probe in a folder of its own, fakes placed beside it and on its search path.
class DriverLoadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Root.isValid());
    ASSERT_TRUE(QDir(Root.path()).mkpath("exe"));
    ASSERT_TRUE(QDir(Root.path()).mkpath("searched"));
  }

  QString Folder(const char* name) const {
    return QFileInfo(QDir(Root.path()).filePath(name)).canonicalFilePath();
  }

  static void Place(const std::string& fake, const QString& folder) {
    const QString source = Fakes.at(fake);
    const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
    ASSERT_TRUE(QFile::copy(source, target)) << target.toStdString();
  }

  // Runs the probe copied into exe/ and returns its report.
  // `libraryPath`: LD_LIBRARY_PATH, searched/ unless given; `workingFolder`:
  // where it runs, when given.
  std::map<std::string, std::string> RunProbe(bool withApplication,
                                              const QString& libraryPath = QString(),
                                              const QString& workingFolder = QString()) {
    const QString probe = QDir(Folder("exe")).filePath("link_load_probe");
    EXPECT_TRUE(QFile::copy(QStringLiteral(LINK_LOAD_PROBE), probe));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_LIBRARY_PATH", libraryPath.isNull() ? Folder("searched") : libraryPath);
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty()) {
      process.setWorkingDirectory(workingFolder);
    }
    process.setProgram(probe);
    if (!withApplication) {
      process.setArguments({"--no-app"});
    }
    process.start();
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::map<std::string, std::string> report;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
      const qsizetype equals = line.indexOf('=');
      if (equals > 0) {
        report[line.left(equals).toStdString()] = line.mid(equals + 1).toStdString();
      }
    }
    return report;
  }

  void ExpectLibrary(const std::map<std::string, std::string>& report, const std::string& name,
                     const Expected& expected) {
    const auto field = [&](const std::string& key) {
      const auto found = report.find(key);
      return found != report.end() ? found->second : "<no " + key + ">";
    };
    EXPECT_EQ(field(name), expected.Loaded ? "loaded" : "missing") << name;
    EXPECT_EQ(field(name + "-open"), expected.Loaded ? "1" : "0") << name;
    const std::string resident = field(name + "-resident");
    switch (expected.Where) {
      case From::Nowhere:
        // An incomplete library is released again.
        EXPECT_EQ(resident, "-") << name;
        break;
      case From::Beside:
      case From::Searched:
        EXPECT_EQ(QFileInfo(QString::fromStdString(resident)).canonicalPath(),
                  Folder(expected.Where == From::Beside ? "exe" : "searched"))
            << name << " from " << resident;
        break;
    }
  }

  QTemporaryDir Root;
};

class DriverLoadTest : public DriverLoadFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DriverLoadTest, LoadsCompleteLibrariesOnly) {
  const LoadCase& load = GetParam();
  for (const std::string& fake : load.Beside) {
    Place(fake, Folder("exe"));
  }
  for (const std::string& fake : load.Searched) {
    Place(fake, Folder("searched"));
  }
  const auto report = RunProbe(load.WithApplication);
  ExpectLibrary(report, "ftd2xx", load.Ftd2xx);
  ExpectLibrary(report, "NXUSB", load.NxUsb);
  EXPECT_EQ(report.at("refused"), "0");
}

const LoadCase LoadCases[] = {
    {"BesideTheExecutableFirst",
     {"ftd2xx", "NXUSB"},
     {"ftd2xx", "NXUSB"},
     true,
     {From::Beside, true},
     {From::Beside, true}},
    {"ThroughTheNormalSearch",
     {},
     {"ftd2xx", "NXUSB"},
     true,
     {From::Searched, true},
     {From::Searched, true}},
    {"WithoutApplicationObjectOnlyTheNormalSearch",
     {},
     {"ftd2xx", "NXUSB"},
     false,
     {From::Searched, true},
     {From::Searched, true}},
    {"FtdiWithoutGetDeviceInfoListBeside",
     {"ftd2xx without FT_GetDeviceInfoList", "NXUSB"},
     {},
     true,
     {From::Nowhere, false},
     {From::Beside, true}},
    {"FtdiWithoutGetDeviceInfoListSearched",
     {},
     {"ftd2xx without FT_GetDeviceInfoList", "NXUSB"},
     true,
     {From::Nowhere, false},
     {From::Searched, true}},
    {"NxUsbWithoutPurgeBeside",
     {"ftd2xx", "NXUSB without SV_Purge"},
     {},
     true,
     {From::Beside, true},
     {From::Nowhere, false}},
    {"NxUsbWithoutPurgeSearched",
     {},
     {"ftd2xx", "NXUSB without SV_Purge"},
     true,
     {From::Searched, true},
     {From::Nowhere, false}},
    // As on Windows, the first library found is the one used: an incomplete
    // one beside the executable is not passed over for a complete one.
    {"IncompleteBesideIsNotPassedOver",
     {"ftd2xx without FT_GetDeviceInfoList", "NXUSB without SV_Purge"},
     {"ftd2xx", "NXUSB"},
     true,
     {From::Nowhere, false},
     {From::Nowhere, false}},
    {"BothMissing", {}, {}, true, {From::Nowhere, false}, {From::Nowhere, false}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, DriverLoadTest, ::testing::ValuesIn(LoadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An installed copy: <prefix>/bin/program finds the libraries in
// <prefix>/lib/nxfwloader, before the system's search, but after its own
// folder.
TEST_F(DriverLoadTest, InstalledCopyLooksInItsOwnLibraryFolder) {
  ASSERT_TRUE(QDir(Root.path()).mkpath("lib/nxfwloader"));
  const QString own = Folder("lib/nxfwloader");
  Place("ftd2xx", own);
  Place("NXUSB", own);
  Place("ftd2xx", Folder("searched"));
  Place("NXUSB", Folder("exe"));
  const auto report = RunProbe(true);
  EXPECT_EQ(report.at("ftd2xx"), "loaded");
  EXPECT_EQ(QFileInfo(QString::fromStdString(report.at("ftd2xx-resident"))).canonicalPath(), own);
  EXPECT_EQ(report.at("NXUSB"), "loaded");
  EXPECT_EQ(QFileInfo(QString::fromStdString(report.at("NXUSB-resident"))).canonicalPath(),
            Folder("exe"));
}

// The libraries the machine's administrator adds, in <prefix>/local/lib/
// nxfwloader, come before the package's folder: the first one found there is
// used, complete or not, and one that others could have changed is passed
// over for the package's, as anywhere else.
class AdministratorsLibraries : public DriverLoadFixture {
 protected:
  void SetUp() override {
    DriverLoadFixture::SetUp();
    ASSERT_TRUE(QDir(Root.path()).mkpath("lib/nxfwloader"));
    ASSERT_TRUE(QDir(Root.path()).mkpath("local/lib/nxfwloader"));
    Own = Folder("lib/nxfwloader");
    Local = Folder("local/lib/nxfwloader");
  }

  QString Resident(const std::map<std::string, std::string>& report, const std::string& name) {
    return QFileInfo(QString::fromStdString(report.at(name + "-resident"))).canonicalPath();
  }

  QString Own;    // the package's folder
  QString Local;  // the administrator's
};

TEST_F(AdministratorsLibraries, ComeBeforeThePackagesFolder) {
  Place("ftd2xx", Local);
  Place("ftd2xx without FT_GetDeviceInfoList", Own);
  Place("NXUSB without SV_Purge", Local);
  Place("NXUSB", Own);
  const auto report = RunProbe(true);
  EXPECT_EQ(report.at("ftd2xx"), "loaded");
  EXPECT_EQ(Resident(report, "ftd2xx"), Local);
  EXPECT_EQ(report.at("NXUSB"), "missing");
  EXPECT_EQ(report.at("refused"), "0");
}

TEST_F(AdministratorsLibraries, OneOthersCouldChangeIsPassedOver) {
  Place("ftd2xx", Local);
  ASSERT_EQ(::chmod(QFile::encodeName(Local).constData(), 0777), 0);
  Place("ftd2xx", Own);
  const auto report = RunProbe(true);
  EXPECT_EQ(report.at("ftd2xx"), "loaded");
  EXPECT_EQ(Resident(report, "ftd2xx"), Own);
  EXPECT_EQ(report.at("refused"), "1");
}

// Code is loaded only from files that nobody but root or the user running
// the program could have changed: a library that others may write, in a
// folder others may write, owned by another user or reached through a link
// to such a file is passed over, counted as refused, and a copy that can be
// trusted further on is used instead. One refused on LD_LIBRARY_PATH keeps
// the system's search from loading it after all.
// Gives `uid` write access to `path` through an access ACL (the mode bits
// stay as they are, its mask included), as setfacl -m u:UID:rwx does.
// False where the file system keeps no ACLs.
bool GrantWriteByAcl(const QString& path, std::uint32_t uid) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
    return false;
  }
  const auto bits = [&status](int shift) {
    return static_cast<std::uint16_t>((status.st_mode >> shift) & 07);
  };
  struct TEntry {
    std::uint16_t Tag;
    std::uint16_t Permissions;
    std::uint32_t Id;
  };
  const TEntry entries[] = {{0x01, bits(6), 0xFFFFFFFF},
                            {0x02, 07, uid},
                            {0x04, bits(3), 0xFFFFFFFF},
                            {0x10, 07, 0xFFFFFFFF},
                            {0x20, bits(0), 0xFFFFFFFF}};
  QByteArray acl;
  const auto put = [&acl](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      acl.append(static_cast<char>(value >> (8 * i) & 0xFF));
    }
  };
  put(2, 4);
  for (const TEntry& entry : entries) {
    put(entry.Tag, 2);
    put(entry.Permissions, 2);
    put(entry.Id, 4);
  }
  return ::setxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", acl.constData(),
                    static_cast<std::size_t>(acl.size()), 0) == 0;
}

struct TRefusalCase {
  const char* Name;
  const char* Shared;  // "file", "folder", "owner" or "link"
  bool OnSearchPath;   // the shared copy lies on LD_LIBRARY_PATH, not beside
  bool TrustedCopySearched;
  Expected Ftd2xx;
};

void PrintTo(const TRefusalCase& c, std::ostream* out) {
  *out << c.Name;
}

class DriverRefusal : public DriverLoadFixture,
                      public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(DriverRefusal, PassesOverLibrariesOthersCouldHaveChanged) {
  const TRefusalCase& c = GetParam();
  const std::string kind = c.Shared;
  if (kind == "owner" && ::geteuid() != 0) {
    GTEST_SKIP() << "only the superuser can give a file away";
  }
  const QString folder = Folder(c.OnSearchPath ? "searched" : "exe");
  const QString file = QDir(folder).filePath(QStringLiteral("libftd2xx.so"));
  if (kind == "link") {
    ASSERT_TRUE(QDir(Root.path()).mkpath("elsewhere"));
    Place("ftd2xx", Folder("elsewhere"));
    const QString target = QDir(Folder("elsewhere")).filePath(QStringLiteral("libftd2xx.so"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    ASSERT_TRUE(QFile::link(target, file));
  } else {
    Place("ftd2xx", folder);
  }
  if (kind == "file") {
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
  } else if (kind == "group-file" || kind == "group-folder") {
    const QString shared = kind == "group-file" ? file : folder;
    // Its group another than root's (a group of its own for a non-root user).
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), static_cast<uid_t>(-1), 65534), 0);
    } else if (::getegid() == 0) {
      GTEST_SKIP() << "the user's own group is root's";
    }
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), kind == "group-file" ? 0664 : 02775),
              0);
  } else if (kind == "acl-folder") {
    if (!GrantWriteByAcl(folder, 65534)) {
      GTEST_SKIP() << "the file system here keeps no ACLs";
    }
  } else if (kind == "folder") {
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
  } else if (kind == "owner") {
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
  }
  if (c.TrustedCopySearched) {
    Place("ftd2xx", Folder("searched"));
  }
  Place("NXUSB", Folder("searched"));
  const auto report = RunProbe(true);
  ExpectLibrary(report, "ftd2xx", c.Ftd2xx);
  ExpectLibrary(report, "NXUSB", {From::Searched, true});
  EXPECT_EQ(report.at("refused"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Shared, DriverRefusal,
    ::testing::Values(
        TRefusalCase{"OthersMayWriteTheFile", "file", false, false, {From::Nowhere, false}},
        TRefusalCase{"OthersMayWriteTheFolder", "folder", false, true, {From::Searched, true}},
        TRefusalCase{"AnotherUsersFile", "owner", false, true, {From::Searched, true}},
        TRefusalCase{"ItsGroupMayWriteTheFile", "group-file", false, false, {From::Nowhere, false}},
        TRefusalCase{
            "ItsGroupMayWriteTheFolder", "group-folder", false, true, {From::Searched, true}},
        TRefusalCase{"AnAclLetsAnotherUserWriteTheFolder",
                     "acl-folder",
                     false,
                     true,
                     {From::Searched, true}},
        TRefusalCase{"LinkToAFileOthersMayWrite", "link", false, false, {From::Nowhere, false}},
        TRefusalCase{
            "OnTheSearchPathNotLoadedBySystemSearch", "file", true, false, {From::Nowhere, false}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A folder root's group may write is root's own to change: trusted.
TEST_F(DriverLoadFixture, AFolderRootsGroupMayWriteIsTrusted) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only the superuser can give a folder to root's group";
  }
  const QString folder = Folder("exe");
  ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
  Place("ftd2xx", folder);
  Place("NXUSB", Folder("searched"));
  const auto report = RunProbe(true);
  ExpectLibrary(report, "ftd2xx", {From::Beside, true});
  EXPECT_EQ(report.at("refused"), "0");
}

// A folder above the library's that others may write could have the
// library's folder swapped for another: refused as well, unless it is
// sticky (as /tmp is, where nobody may move another's folder).
TEST_F(DriverLoadFixture, AFolderAboveThatOthersMayWriteIsRefusedUnlessSticky) {
  Place("ftd2xx", Folder("exe"));
  Place("NXUSB", Folder("searched"));
  const QByteArray root = QFile::encodeName(Root.path());
  ASSERT_EQ(::chmod(root.constData(), 0777), 0);
  auto report = RunProbe(true);
  ExpectLibrary(report, "ftd2xx", {From::Nowhere, false});
  ExpectLibrary(report, "NXUSB", {From::Nowhere, false});
  ASSERT_EQ(::chmod(root.constData(), 01777), 0);
  QFile::remove(QDir(Folder("exe")).filePath(QStringLiteral("link_load_probe")));
  report = RunProbe(true);
  ExpectLibrary(report, "ftd2xx", {From::Beside, true});
  EXPECT_EQ(report.at("refused"), "0");
  ::chmod(root.constData(), 0700);
}

// An empty entry of LD_LIBRARY_PATH is the current folder to the system's
// search: a library there that others may write is refused, and the search
// does not load it after all.
TEST_F(DriverLoadFixture, AnEmptySearchPathEntryIsTheCurrentFolderAndIsChecked) {
  ASSERT_TRUE(QDir(Root.path()).mkpath("work"));
  const QString work = Folder("work");
  Place("ftd2xx", work);
  ASSERT_EQ(::chmod(QFile::encodeName(QDir(work).filePath("libftd2xx.so")).constData(), 0666), 0);
  Place("NXUSB", Folder("searched"));
  const auto report = RunProbe(true, Folder("searched") + QStringLiteral("::"), work);
  ExpectLibrary(report, "ftd2xx", {From::Nowhere, false});
  ExpectLibrary(report, "NXUSB", {From::Searched, true});
  EXPECT_EQ(report.at("refused"), "1");
}

}  // namespace

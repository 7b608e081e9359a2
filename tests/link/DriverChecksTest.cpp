// SPDX-License-Identifier: Apache-2.0
// The driver checks against fake systems: a sysfs tree and device nodes laid
// out in a folder of the test's own. Each finding is told once, and a healthy
// system gets no line at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "link/DriverChecks.h"
#include "link/KernelSerialPort.h"
#include "messages/Language.h"

namespace {

// One USB device of a fake system.
struct TFakeDevice {
  const char* Name;  // sysfs name
  // Ids are hexadecimal text without a prefix, the way sysfs gives them: "0403" here has to be
  // read back as 0x0403.
  const char* VendorId;
  const char* ProductId;
  const char* Product;
  const char* Serial;  // nullptr: the device has no serial
  // Bus and Number are written as plain decimals to busnum and devnum, and padded to three digits
  // in the node's path: 1 and 5 give dev/bus/usb/001/005.
  int Bus;
  int Number;
  const char* Driver;              // bound to its one interface; nullptr: none
  std::optional<mode_t> NodeMode;  // its device node; none: no node
};

constexpr mode_t Open = 0666;
// With no permission bits at all, even the owner of the file is refused. The node is therefore
// closed also when the tests run as an ordinary user who created it.
constexpr mode_t Closed = 0000;

// Reading and writing a node as a user who is not root: root may open every
// node whatever its mode, so a test run as root checks as "nobody".
class TAsOrdinaryUser {
 public:
  // Only the effective ids change. The real user stays root, which is what lets the destructor
  // switch back. For a user who is not root nothing happens and Switched stays false.
  TAsOrdinaryUser() {
    if (::geteuid() == 0) {
      // The group goes first: once the effective user is no longer root, the process may not set
      // its group to an arbitrary one.
      Switched = ::setegid(Nobody) == 0 && ::seteuid(Nobody) == 0;
      EXPECT_TRUE(Switched) << "cannot act as an ordinary user";
    }
  }
  // Runs in the reverse order of the constructor: root has to be regained as the user before the
  // group can be set back. As a destructor it also runs when an ASSERT leaves the test early, so
  // later tests do not go on as "nobody".
  ~TAsOrdinaryUser() {
    if (Switched) {
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
  }
  // A copy would restore root a second time, possibly while the other object still needs the
  // ordinary user.
  TAsOrdinaryUser(const TAsOrdinaryUser&) = delete;
  TAsOrdinaryUser& operator=(const TAsOrdinaryUser&) = delete;

 private:
  static constexpr uid_t Nobody = 65534;
  bool Switched = false;
};

// A temporary folder that stands for the root of the file system. Paths below it mirror the real
// ones, and the folder is removed together with the object, so each test starts from an empty
// system.
class TFakeSystem {
 public:
  TFakeSystem() {
    EXPECT_TRUE(Folder.isValid());
    // Readable by the ordinary user the node checks run as.
    QFile::setPermissions(Folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                             QFile::ExeGroup);
    // The device list exists even when no device is added, so the NoUsbAtAll case meets an empty
    // folder and not a missing one.
    QDir(Root()).mkpath(QStringLiteral("sys/bus/usb/devices"));
  }

  QString Root() const { return Folder.path(); }

  // Lays out a device as its attribute files, one interface and, if wanted, a node. Names must
  // differ within one system: a second device of the same name would write over the first one's
  // files, and its interface link could not be created.
  void Add(const TFakeDevice& device) {
    const QString folder = Path(QStringLiteral("sys/bus/usb/devices/") + device.Name);
    QDir().mkpath(folder);
    Write(folder + "/idVendor", device.VendorId);
    Write(folder + "/idProduct", device.ProductId);
    Write(folder + "/product", device.Product);
    // A device without a serial has no serial file at all, which is a different thing from an
    // empty one.
    if (device.Serial != nullptr) {
      Write(folder + "/serial", device.Serial);
    }
    Write(folder + "/busnum", QByteArray::number(device.Bus));
    Write(folder + "/devnum", QByteArray::number(device.Number));
    // The interface folder lies inside its device's folder and repeats its name: 1-1.2 gets
    // 1-1.2/1-1.2:1.0.
    const QString interface = folder + '/' + device.Name + ":1.0";
    QDir().mkpath(interface);
    // A bound driver is a link named "driver" whose target ends in the driver's name; an unbound
    // interface has no such link. Several devices may share one driver folder, since mkpath
    // accepts a folder that is already there.
    if (device.Driver != nullptr) {
      const QString driver = Path(QStringLiteral("sys/bus/usb/drivers/") + device.Driver);
      QDir().mkpath(driver);
      EXPECT_TRUE(QFile::link(driver, interface + "/driver"));
    }
    // The interface is listed beside the devices, as the kernel lists it.
    EXPECT_TRUE(QFile::link(interface,
                            Path(QStringLiteral("sys/bus/usb/devices/") + device.Name + ":1.0")));
    if (device.NodeMode) {
      const QString node = Path(QStringLiteral("dev/bus/usb/%1/%2")
                                    .arg(device.Bus, 3, 10, QLatin1Char('0'))
                                    .arg(device.Number, 3, 10, QLatin1Char('0')));
      QDir().mkpath(QFileInfo(node).path());
      Write(node, "");
      // The mode comes last because a node already set to Closed could not be opened for writing
      // by an ordinary user. An explicit chmod also keeps the umask from taking bits away from
      // Open.
      EXPECT_EQ(::chmod(QFile::encodeName(node).constData(), *device.NodeMode), 0);
    }
  }

  // The argument must not begin with a slash: QDir::filePath returns an absolute path unchanged,
  // which would lead out of the fake system.
  QString Path(const QString& relative) const { return QDir(Root()).filePath(relative); }

  // Adds the newline that sysfs attributes end with, so even an empty text leaves a file of one
  // byte. The folder must exist already, and an earlier file is replaced. A failed ASSERT returns
  // from this function only; the calling test goes on, marked as failed.
  static void Write(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text + '\n');
  }

 private:
  QTemporaryDir Folder;
};

// A device of ours: FTDI, described "Navrix".
TFakeDevice Ours(const char* serial, const char* driver, std::optional<mode_t> node) {
  // The position is fixed, so every such device is 1-1.2 with the node /dev/bus/usb/001/005, the
  // texts the cases look for. A system can hold just one of them; further devices are spelled out
  // in full.
  return {"1-1.2", "0403", "6001", "Navrix", serial, 1, 5, driver, node};
}

// Puts all the lines into a failure message, so that a wrong number of lines also shows what they
// said.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) {
    all += line + '\n';
  }
  return all;
}

class DriverChecks : public ::testing::Test {
 protected:
  // The language is a global that outlives the test. The expected texts are English, so it is set
  // here and put back in TearDown.
  void SetUp() override {
    SavedLanguage = CurrentLanguage;
    CurrentLanguage = LanguageEnglish;
  }
  void TearDown() override { CurrentLanguage = SavedLanguage; }

  // Makes a new object on each call. To check that something is told once, a test has to keep one
  // object and ask it twice.
  TDriverAdvice Advice(QStringList rulesFiles = {}) {
    return TDriverAdvice({System.Root(), std::move(rulesFiles)});
  }

  TFakeSystem System;
  int SavedLanguage = LanguageRussian;
};

// --- the kernel's serial driver holding a device -----------------------------

struct TBindingCase {
  const char* Name;
  std::vector<TFakeDevice> Devices;
  std::vector<std::string> Expected;  // parts of the one line; empty: no line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Failures then show the case's name and not the bytes of the struct.
void PrintTo(const TBindingCase& c, std::ostream* out) {
  *out << c.Name;
}

class SerialDriverCheck : public DriverChecks,
                          public ::testing::WithParamInterface<TBindingCase> {};

// Asks one object three times: the first answer is compared with the case, and both the repeated
// check and the scan that follows must add nothing.
TEST_P(SerialDriverCheck, TellsOnceAboutOurDevicesHeldByTheSerialDriver) {
  for (const TFakeDevice& device : GetParam().Devices) {
    System.Add(device);
  }
  TDriverAdvice advice = Advice();
  const std::vector<std::string> first = advice.CheckFtdiBinding();
  if (GetParam().Expected.empty()) {
    EXPECT_TRUE(first.empty()) << Joined(first);
  } else {
    // ASSERT and not EXPECT: the loop below reads first[0], which does not exist if no line came.
    ASSERT_EQ(first.size(), 1u) << Joined(first);
    for (const std::string& part : GetParam().Expected) {
      EXPECT_NE(first[0].find(part), std::string::npos) << part << " in " << first[0];
    }
  }
  // Scans come and go; the line does not come again.
  EXPECT_TRUE(advice.CheckFtdiBinding().empty());
  EXPECT_TRUE(advice.AfterScan({}).empty());
}

// The last argument names each test after its case, so Name must be unique within the suite and
// made of characters allowed in a test name.
INSTANTIATE_TEST_SUITE_P(
    Trees, SerialDriverCheck,
    ::testing::Values(
        TBindingCase{"HeldBySerialDriver",
                     {Ours("A50285BI", "ftdi_sio", Open)},
                     {"A50285BI (USB 1-1.2)", "ftdi_sio",
                      "echo -n 1-1.2:1.0 | sudo tee "
                      "/sys/bus/usb/drivers/ftdi_sio/unbind",
                      "60-nxfwloader.rules"}},
        TBindingCase{"WithoutSerial", {Ours(nullptr, "ftdi_sio", Open)}, {"device USB 1-1.2 is"}},
        TBindingCase{"Healthy", {Ours("A50285BI", nullptr, Open)}, {}},
        TBindingCase{"HeldByAnotherDriver", {Ours("A50285BI", "usbfs", Open)}, {}},
        // Other FTDI devices are the user's serial ports: left alone.
        TBindingCase{
            "SomeoneElsesFtdiDevice",
            {{"1-3", "0403", "6001", "FT232R USB UART", "AB0CDEF", 1, 7, "ftdi_sio", Open}},
            {}},
        TBindingCase{"OurDescriptionOnAnotherVendor",
                     {{"1-3", "1234", "6001", "Navrix", "AB0CDEF", 1, 7, "ftdi_sio", Open}},
                     {}},
        TBindingCase{"NoUsbAtAll", {}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// What has been told is remembered for each device, not once for the whole check: two held devices
// give two lines in the first answer. The second has product id 6015 and still counts as ours, as
// the vendor and the description match.
TEST_F(DriverChecks, EachHeldDeviceIsToldOnce) {
  System.Add(Ours("A50285BI", "ftdi_sio", Open));
  System.Add({"2-1", "0403", "6015", "Navrix", "B7", 2, 3, "ftdi_sio", Open});
  TDriverAdvice advice = Advice();
  const std::vector<std::string> lines = advice.CheckFtdiBinding();
  ASSERT_EQ(lines.size(), 2u) << Joined(lines);
  EXPECT_NE(lines[0].find("A50285BI"), std::string::npos);
  EXPECT_NE(lines[1].find("B7 (USB 2-1)"), std::string::npos);
  EXPECT_TRUE(advice.CheckFtdiBinding().empty());
}

// --- our device on the bus, but no serial driver bound to it -----------------

struct TUnservedCase {
  const char* Name;
  TFakeDevice Device;
  // An empty set means that links did list and found nothing, so the device is unserved. That
  // differs from leaving the argument out, as WithoutAListingNoDeviceCountsAsUnserved shows.
  std::set<std::string> Listed;       // serial texts some link listed
  std::vector<std::string> Expected;  // parts of the one line; empty: no line
};

void PrintTo(const TUnservedCase& c, std::ostream* out) {
  *out << c.Name;
}

class UnservedCheck : public DriverChecks, public ::testing::WithParamInterface<TUnservedCase> {};

// The advice depends on what holds the interface: with no driver the line gives the command that
// binds it, and with usbfs it points to brltty. A serial found in Listed silences both.
TEST_P(UnservedCheck, TellsOnceWhyADeviceOnTheBusIsServedByNoLink) {
  System.Add(GetParam().Device);
  TDriverAdvice advice = Advice();
  const std::vector<std::string> first = advice.AfterScan({}, {}, GetParam().Listed);
  if (GetParam().Expected.empty()) {
    EXPECT_TRUE(first.empty()) << Joined(first);
  } else {
    ASSERT_EQ(first.size(), 1u) << Joined(first);
    for (const std::string& part : GetParam().Expected) {
      EXPECT_NE(first[0].find(part), std::string::npos) << part << " in " << first[0];
    }
  }
  EXPECT_TRUE(advice.AfterScan({}, {}, GetParam().Listed).empty()) << "told once";
}

// Each silent case differs from a telling one in a single respect. A50285BI unbound with an empty
// listing gives a line; the same device with its serial listed gives none. Under ftdi_sio it is
// silent here because that state belongs to CheckFtdiBinding.
INSTANTIATE_TEST_SUITE_P(
    Trees, UnservedCheck,
    ::testing::Values(
        TUnservedCase{"InterfaceUnbound",
                      Ours("A50285BI", nullptr, Open),
                      {},
                      {"A50285BI (USB 1-1.2)", "interface 1-1.2:1.0 has no driver",
                       "echo -n 1-1.2:1.0 | sudo tee /sys/bus/usb/drivers/ftdi_sio/bind"}},
        TUnservedCase{"ClaimedThroughUsbfs",
                      Ours("A50285BI", "usbfs", Open),
                      {},
                      {"A50285BI (USB 1-1.2)", "interface 1-1.2:1.0, through usbfs)", "brltty",
                       "sudo apt remove brltty"}},
        // The FTDI library serves a device released from the serial driver.
        TUnservedCase{
            "UnboundButListedByTheLibrary", Ours("A50285BI", nullptr, Open), {"A50285BI"}, {}},
        TUnservedCase{
            "ClaimedByTheLibraryThatListsIt", Ours("A50285BI", "usbfs", Open), {"A50285BI"}, {}},
        TUnservedCase{"HeldByTheSerialDriver", Ours("A50285BI", "ftdi_sio", Open), {}, {}},
        TUnservedCase{"SomeoneElsesFtdiDevice",
                      {"1-3", "0403", "6001", "FT232R USB UART", "AB0CDEF", 1, 7, nullptr, Open},
                      {},
                      {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The same unbound device gives a line in the InterfaceUnbound case. Here the listing is left out,
// so nothing is known about which devices are served, and silence is the right answer.
TEST_F(DriverChecks, WithoutAListingNoDeviceCountsAsUnserved) {
  System.Add(Ours("A50285BI", nullptr, Open));
  EXPECT_TRUE(Advice().AfterScan({}).empty());
}

// --- a device node the user may not open -------------------------------------

struct TNodeCase {
  const char* Name;
  std::vector<TFakeDevice> Devices;
  // The devices a scan failed to open, each given by its kind and serial. The failure is what
  // starts the check: a closed node alone gives no line, as in NothingFailedToOpen.
  std::vector<TDeviceIdentity> Unopened;
  std::vector<std::string> Expected;  // parts of the one line; empty: no line
};

void PrintTo(const TNodeCase& c, std::ostream* out) {
  *out << c.Name;
}

class NodeCheck : public DriverChecks, public ::testing::WithParamInterface<TNodeCase> {};

// Checks the same failures three times, the last time through AfterScan, which must not repeat
// what CheckOpenFailures has told.
TEST_P(NodeCheck, TellsOnceAboutANodeWithoutPermission) {
  for (const TFakeDevice& device : GetParam().Devices) {
    System.Add(device);
  }
  TDriverAdvice advice = Advice();
  // Comes after the tree is built, because the ordinary user may read a folder owned by root but
  // not write to it. It lasts to the end of the test, so the repeated checks run without root too,
  // and it ends before the fixture removes the folder.
  TAsOrdinaryUser user;
  const std::vector<std::string> first = advice.CheckOpenFailures(GetParam().Unopened);
  if (GetParam().Expected.empty()) {
    EXPECT_TRUE(first.empty()) << Joined(first);
  } else {
    ASSERT_EQ(first.size(), 1u) << Joined(first);
    for (const std::string& part : GetParam().Expected) {
      EXPECT_NE(first[0].find(part), std::string::npos) << part << " in " << first[0];
    }
  }
  // The scan fails again and again while the device stays; one line.
  EXPECT_TRUE(advice.CheckOpenFailures(GetParam().Unopened).empty());
  EXPECT_TRUE(advice.AfterScan(GetParam().Unopened).empty());
}

// Has the serial that most devices made by Ours carry, so the check can find the sysfs entry by
// it.
const TDeviceIdentity FtdiA50{dkFtdi, "A50285BI"};

// The kind decides how a serial is matched. For dkFtdi the vendor counts too, so A50285BI on
// vendor 1234 is passed over. For dkNxUsb the serial is enough, and 4711 on vendor 1234 is found.
// The lines name the node by its real path: bus 3, number 2 appear as /dev/bus/usb/003/002,
// without the temporary folder in front.
INSTANTIATE_TEST_SUITE_P(
    Trees, NodeCheck,
    ::testing::Values(TNodeCase{"NodeWithoutPermission",
                                {Ours("A50285BI", nullptr, Closed)},
                                {FtdiA50},
                                {"USB device A50285BI (USB 1-1.2) (/dev/bus/usb/001/005)",
                                 "udev rules that give access to it are not installed"}},
                      TNodeCase{"NodeOpen", {Ours("A50285BI", nullptr, Open)}, {FtdiA50}, {}},
                      // No device nodes at all (a container): nothing to tell.
                      TNodeCase{"NoNode", {Ours("A50285BI", nullptr, std::nullopt)}, {FtdiA50}, {}},
                      TNodeCase{"NothingFailedToOpen", {Ours("A50285BI", nullptr, Closed)}, {}, {}},
                      // The listed serial is not in sysfs: every device of ours is looked at.
                      TNodeCase{"FtdiSerialNotInSysfs",
                                {Ours(nullptr, nullptr, Closed)},
                                {FtdiA50},
                                {"USB device USB 1-1.2 (/dev/bus/usb/001/005)"}},
                      // A serial shared with a device of another vendor is not ours.
                      TNodeCase{
                          "FtdiSerialOnAnotherVendor",
                          {{"3-1", "1234", "0001", "Keyboard", "A50285BI", 3, 2, nullptr, Closed}},
                          {FtdiA50},
                          {}},
                      TNodeCase{"MakersLibraryDevice",
                                {{"3-1", "1234", "0001", "Tracker", "4711", 3, 2, nullptr, Closed}},
                                {{dkNxUsb, "4711"}},
                                {"USB device 4711 (USB 3-1) (/dev/bus/usb/003/002)"}},
                      TNodeCase{"MakersLibraryDeviceOpen",
                                {{"3-1", "1234", "0001", "Tracker", "4711", 3, 2, nullptr, Open}},
                                {{dkNxUsb, "4711"}},
                                {}},
                      TNodeCase{"OtherDevicesClosed",
                                {Ours("A50285BI", nullptr, Open),
                                 {"3-1", "1234", "0001", "Keyboard", "K1", 3, 2, nullptr, Closed}},
                                {FtdiA50},
                                {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The first path in the list does not exist and the second does, so the line has to name the
// second.
TEST_F(DriverChecks, NamesTheFirstRulesFileThatExists) {
  System.Add(Ours("A50285BI", "ftdi_sio", Open));
  const QString installed = System.Path(QStringLiteral("usr/lib/udev/rules.d/60-nxfwloader.rules"));
  QDir().mkpath(QFileInfo(installed).path());
  TFakeSystem::Write(installed, "# rules");
  const std::vector<std::string> lines =
      Advice({System.Path(QStringLiteral("missing/60-nxfwloader.rules")), installed})
          .CheckFtdiBinding();
  ASSERT_EQ(lines.size(), 1u);
  // The space before and the comma after make sure that the path stands in the line whole, as it
  // was passed in, and not as part of a longer one.
  EXPECT_NE(lines[0].find(" " + installed.toStdString() + ","), std::string::npos) << lines[0];
}

// --- what to do about a node without permission ------------------------------

// Where udev reads our rules from decides the advice: installed rules give
// access to the seat's user and to dialout, so the session is neither; no
// rules there, the package (or, for a copy of the program alone, its own
// file by hand) brings them. Rules left only beside the program (an
// installed copy under another prefix) are no rules to udev.
struct TRulesCase {
  const char* Name;
  // One of the places udev reads. The copy under opt/nx is present in every case, so this field
  // alone makes the difference between the cases.
  const char* InstalledAt;  // relative to the root; nullptr: nowhere
  std::vector<std::string> Expected;
  // Parts that would be wrong advice here, such as telling a user to install rules that are
  // already in place.
  std::vector<std::string> Unexpected;
  std::string SerialExpected;  // part of the line for a serial node
};

void PrintTo(const TRulesCase& c, std::ostream* out) {
  *out << c.Name;
}

class RulesAdvice : public DriverChecks, public ::testing::WithParamInterface<TRulesCase> {};

// One rules case is tried on two kinds of node: the USB node of an FTDI device and a kernel serial
// node. Both lines must draw the same conclusion from where the rules lie, each in its own words.
TEST_P(RulesAdvice, NamesTheRightFix) {
  System.Add(Ours("A50285BI", nullptr, Closed));
  const QString own = System.Path(QStringLiteral("opt/nx/lib/udev/rules.d/60-nxfwloader.rules"));
  QDir().mkpath(QFileInfo(own).path());
  TFakeSystem::Write(own, "# rules");
  if (GetParam().InstalledAt != nullptr) {
    const QString installed = System.Path(QLatin1String(GetParam().InstalledAt));
    QDir().mkpath(QFileInfo(installed).path());
    TFakeSystem::Write(installed, "# rules");
  }
  // Only the program's own copy is passed in. An installed one has to be found below the root by
  // the advice itself.
  TDriverAdvice advice = Advice({own});
  // Applies both lists to the USB line. The search is case-sensitive, so "Install" as an
  // unexpected part does not clash with "installed" in the same line.
  const auto check = [](const std::string& line, const TRulesCase& c) {
    for (const std::string& part : c.Expected) {
      EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
    for (const std::string& part : c.Unexpected) {
      EXPECT_EQ(line.find(part), std::string::npos) << part << " in " << line;
    }
  };
  // A serial node the user may not open, as the serial link found it.
  const QString node = System.Path(QStringLiteral("dev/ttyUSB0"));
  TFakeSystem::Write(node, "");
  // The rest of the test relies on this node being closed, hence an ASSERT: with an open node
  // KernelSerialOpen could not fail for want of permission.
  ASSERT_EQ(::chmod(QFile::encodeName(node).constData(), Closed), 0);
  TDevEntry serialDevice{"A5", 0xFFFF, dkKernelSerial};
  serialDevice.Node = node.toStdString();
  std::vector<std::string> usb;
  {
    // The inner block limits the switch to the two steps that must meet a refusal. Both have to
    // stay inside it: as root the opening of either node would succeed.
    TAsOrdinaryUser user;
    usb = advice.CheckOpenFailures({FtdiA50});
    ASSERT_FALSE(KernelSerialOpen(serialDevice));
  }
  ASSERT_EQ(usb.size(), 1u) << Joined(usb);
  check(usb[0], GetParam());

  // Each entry pairs a node's path with the name of its device, and both appear in the line. The
  // ordinary user is gone by now, so the refusal must already have happened in the block above.
  const std::vector<std::string> serial = advice.CheckSerialNodes({{serialDevice.Node, "A5"}});
  // The serial link's state is not part of the fixture. It is cleared before the assertions on the
  // serial line, so that a failure there does not carry it into the next case.
  ResetKernelSerialStateForTesting();
  ASSERT_EQ(serial.size(), 1u) << Joined(serial);
  EXPECT_NE(serial[0].find("No permission to open " + serialDevice.Node +
                           " (device A5): join "
                           "the group dialout"),
            std::string::npos)
      << serial[0];
  EXPECT_NE(serial[0].find(GetParam().SerialExpected), std::string::npos) << serial[0];
}

// Three cases put the rules where udev reads them, and the advice turns to the session: the seat
// or the group dialout. In the last case they lie only under opt/nx, so the line must offer the
// package or a copy into /etc/udev/rules.d/. The lines show the installed places as real system
// paths, without the temporary folder.
INSTANTIATE_TEST_SUITE_P(
    Places, RulesAdvice,
    ::testing::Values(
        TRulesCase{"InstalledByThePackage",
                   "usr/lib/udev/rules.d/60-nxfwloader.rules",
                   {"although the udev rules /usr/lib/udev/rules.d/60-nxfwloader.rules are "
                    "installed",
                    "computer's own seat", "group dialout", "Log in at the seat"},
                   {"/etc/udev/rules.d", "Install"},
                   "or work at the computer's own seat"},
        TRulesCase{"InstalledInTheOldPlace",
                   "lib/udev/rules.d/60-nxfwloader.rules",
                   {"/lib/udev/rules.d/60-nxfwloader.rules are installed"},
                   {"/etc/udev/rules.d"},
                   "or work at the computer's own seat"},
        TRulesCase{"AddedByTheAdministrator",
                   "etc/udev/rules.d/60-nxfwloader.rules",
                   {"/etc/udev/rules.d/60-nxfwloader.rules are installed", "group dialout"},
                   {"Install"},
                   "or work at the computer's own seat"},
        TRulesCase{
            "OnlyBesideTheProgram",
            nullptr,
            {"are not installed", "Install the program's package",
             "/opt/nx/lib/udev/rules.d/60-nxfwloader.rules /etc/udev/rules.d/ && sudo udevadm",
             "it would hide the package's rules"},
            {"although"},
            "once the program's package with its udev rules is installed"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- neither library --------------------------------------------------------

TEST_F(DriverChecks, NeitherLibraryNamesFilesAndWhereToPutThemOnce) {
  TDriverAdvice advice = Advice();
  const std::vector<std::string> lines = advice.LibrariesMissing(QStringLiteral("/opt/nx/lib/nx"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Driver libraries not found: libftd2xx.so, libNXUSB.so. Put them into "
            "/opt/nx/lib/nx, or install them into the system's library folders.");
  EXPECT_TRUE(advice.LibrariesMissing(QStringLiteral("/opt/nx/lib/nx")).empty());
}

// The device is both held by the serial driver and closed, so one tree yields both lines. Serials,
// positions and paths must be the same as in English; only the words around them change.
TEST_F(DriverChecks, RussianLinesNameTheSameThings) {
  // Overrides the English set by SetUp; TearDown still puts the saved language back.
  CurrentLanguage = LanguageRussian;
  System.Add(Ours("A50285BI", "ftdi_sio", Closed));
  TDriverAdvice advice = Advice();
  const std::string held = Joined(advice.CheckFtdiBinding());
  EXPECT_NE(held.find("A50285BI (USB 1-1.2)"), std::string::npos) << held;
  EXPECT_NE(held.find("Устройство FTDI"), std::string::npos) << held;
  TAsOrdinaryUser user;
  const std::string node = Joined(advice.CheckOpenFailures({FtdiA50}));
  EXPECT_NE(node.find("/dev/bus/usb/001/005"), std::string::npos) << node;
  EXPECT_NE(node.find("Нет прав"), std::string::npos) << node;
}

// --- reading sysfs ----------------------------------------------------------

TEST_F(DriverChecks, SysfsGivesIdsStringsAndBoundDrivers) {
  System.Add(Ours("A50285BI", "ftdi_sio", Open));
  System.Add({"usb1", "1d6b", "0002", "xHCI Host Controller", "0000:00:14.0", 1, 1, "hub", Open});
  // Not a device: no ids.
  QDir().mkpath(System.Path(QStringLiteral("sys/bus/usb/devices/stray")));
  const std::vector<TUsbDevice> devices = TUsbSysfs(System.Root()).Devices();
  ASSERT_EQ(devices.size(), 2u);
  // The test relies on the order of the names: 1-1.2 comes before usb1, although both are on bus
  // 1.
  const TUsbDevice& ours = devices[0];
  EXPECT_EQ(ours.Name, QStringLiteral("1-1.2"));
  EXPECT_EQ(ours.VendorId, 0x0403);
  EXPECT_EQ(ours.ProductId, 0x6001);
  EXPECT_EQ(ours.Product, QStringLiteral("Navrix"));
  EXPECT_EQ(ours.Serial, QStringLiteral("A50285BI"));
  EXPECT_EQ(ours.BusNumber, 1);
  EXPECT_EQ(ours.DeviceNumber, 5);
  ASSERT_EQ(ours.Interfaces.size(), 1u);
  EXPECT_EQ(ours.Interfaces[0].Name, QStringLiteral("1-1.2:1.0"));
  EXPECT_EQ(ours.Interfaces[0].Driver, QStringLiteral("ftdi_sio"));
  // The node's path is built from the bus and device numbers alone. It names the place on the real
  // system, so the fake root does not appear in it.
  EXPECT_EQ(TUsbSysfs::SystemDeviceNode(ours), QStringLiteral("/dev/bus/usb/001/005"));
  EXPECT_EQ(devices[1].Name, QStringLiteral("usb1"));
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// The kernel serial channel on a real tty: a pseudo-terminal's slave stands
// for /dev/ttyUSBn, its master for the device. A pty refuses low latency, as
// many serial drivers do, and hangs up when its master goes, as an unplugged
// device's node does.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/DeviceChannel.h"
#include "link/DriverChecks.h"
#include "link/KernelSerialPort.h"
#include "link/LinkStartup.h"
#include "link/NodeHolders.h"
#include "link/NodeMessages.h"
#include "link/TickCount.h"
#include "messages/Language.h"
#include "tests/link/FakePauseClock.h"

namespace {

std::string ThisUser() {
  const passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : std::to_string(geteuid());
}

// A process other than this one that holds `node` open (and, with `lock`,
// an exclusive flock on it), running as `uid`; it waits until killed.
pid_t HoldNode(const std::string& node, bool lock, uid_t uid) {
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(node.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || (lock && flock(fd, LOCK_EX) != 0)) {
      _exit(126);
    }
    dup2(fd, 0);
    if (uid != geteuid() && (setgid(uid) != 0 || setuid(uid) != 0)) {
      _exit(125);
    }
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  return holder;
}

// Waits until `seen` finds `pid`.
template <class F>
bool SeenWithin(F seen, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const TNodeHolder& holder : seen()) {
      if (holder.Pid == pid && holder.Name == "sleep") {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class KernelSerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKernelSerialStateForTesting();
    char name[128] = {};
    ASSERT_EQ(openpty(&Master, &Slave, name, nullptr, nullptr), 0);
    // The device side passes bytes unchanged.
    termios raw{};
    ASSERT_EQ(tcgetattr(Master, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(Master, TCSANOW, &raw), 0);
    // Only the master end stays open here: the channel opens the node itself.
    close(Slave);
    Slave = -1;
    Entry.Node = name;
    // The pseudo-terminal stands for the entry's own device unless a test
    // gives its node to another.
    SetKernelSerialNodeOwnersForTesting(
        [this](const std::string& node) -> std::optional<TKernelSerialDevice> {
          if (!NodeOwner) {
            return std::nullopt;
          }
          return TKernelSerialDevice{NodeOwner->first, node, NodeOwner->second, {}};
        });
  }
  void TearDown() override {
    SetKernelSerialNodeOwnersForTesting(nullptr);
    DeviceClose(Entry);
    if (Master >= 0) {
      close(Master);
    }
  }

  // What the device received, waiting up to `wait` for `count` bytes.
  std::string DeviceReceives(std::size_t count,
                             std::chrono::milliseconds wait = std::chrono::seconds(1)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd one{Master, POLLIN, 0};
      if (poll(&one, 1, 50) > 0) {
        char buffer[256];
        const ssize_t n = read(Master, buffer, sizeof buffer);
        if (n > 0) {
          got.append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
    return got;
  }
  void DeviceSends(const std::string& bytes) {
    ASSERT_EQ(write(Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int Master = -1;
  int Slave = -1;
  TDevEntry Entry{"FT-A1", 0xFFFF, dkKernelSerial};
  // Serial text and port of the device the node belongs to; none: no device.
  std::optional<std::pair<std::string, std::string>> NodeOwner =
      std::make_pair(std::string("FT-A1"), std::string("1-1.4"));
};

TEST_F(KernelSerialPort, OpensRawExclusiveAndTellsThatLowLatencyWasRefused) {
  ASSERT_TRUE(DeviceOpen(Entry));
  ASSERT_GE(Entry.SerialFd, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(Entry.SerialFd, &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (CRTSCTS | PARENB | CSTOPB), 0u);
  // Closing leaves the modem lines up: a board that wires DTR to its reset
  // is not restarted after every scan.
  EXPECT_EQ(settings.c_cflag & HUPCL, 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(fcntl(Entry.SerialFd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // A pty has no serial settings to make faster: said, not failed.
  EXPECT_TRUE(KernelSerialLowLatencyRefused());

  // A second program of ours is kept out, also as root, by the lock.
  TDevEntry second{"FT-A1", 0xFFFF, dkKernelSerial};
  second.Node = Entry.Node;
  EXPECT_FALSE(DeviceOpen(second));
  EXPECT_EQ(second.SerialFd, -1);
  const auto error = KernelSerialOpenError(Entry.Node);
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(*error == EBUSY || *error == EWOULDBLOCK) << *error;

  // Closing lets the next one in.
  DeviceClose(Entry);
  EXPECT_EQ(Entry.SerialFd, -1);
  EXPECT_TRUE(DeviceOpen(second));
  EXPECT_FALSE(KernelSerialOpenError(Entry.Node).has_value());
  DeviceClose(second);
}

TEST_F(KernelSerialPort, TakesTheLineSpeedOfTheSettings) {
  SetKernelSerialBaudRate(115200);
  ASSERT_TRUE(DeviceOpen(Entry));
  termios settings{};
  ASSERT_EQ(tcgetattr(Entry.SerialFd, &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200));
  SetKernelSerialBaudRate(DefaultKernelSerialBaudRate);
}

TEST_F(KernelSerialPort, WritesInChunksAndReadsAReplyWithinItsLimit) {
  ASSERT_TRUE(DeviceOpen(Entry));
  std::vector<std::uint8_t> packet(526);
  for (std::size_t i = 0; i < packet.size(); ++i) {
    packet[i] = static_cast<std::uint8_t>(i * 7);
  }
  ASSERT_TRUE(DeviceWrite(Entry, packet.data(), static_cast<std::uint32_t>(packet.size())));
  EXPECT_EQ(DeviceReceives(packet.size()), std::string(packet.begin(), packet.end()));

  // 30 bytes queued, 14 asked: 14 now, the other 16 at the next read.
  std::string reply(30, '\0');
  for (std::size_t i = 0; i < reply.size(); ++i) {
    reply[i] = static_cast<char>(0x80 + i);
  }
  DeviceSends(reply);
  std::uint8_t buffer[64];
  ASSERT_EQ(DeviceRead(Entry, buffer, 14, 1000), 14);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 14), reply.substr(0, 14));
  ASSERT_EQ(DeviceRead(Entry, buffer, 64, 1000), 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), reply.substr(14));
}

TEST_F(KernelSerialPort, AReplyThatArrivesLateIsTakenWhenItComes) {
  ASSERT_TRUE(DeviceOpen(Entry));
  std::thread device([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    DeviceSends("NXSV-10.70");
  });
  std::uint8_t buffer[100];
  const std::int32_t read = DeviceRead(Entry, buffer, sizeof buffer, 2000);
  device.join();
  ASSERT_EQ(read, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "NXSV-10.70");
}

// A reply in pieces, as a converter hands them over: gathered while each
// pause stays within the latency timer in force (a pty shows none, so the
// chip's own 16 ms) plus a margin; a longer pause ends the reply, and what
// comes after it waits for the next read.
struct PiecesCase {
  const char* Name;
  std::vector<std::string> Pieces;
  int GapMs;
  std::uint32_t MaxBytes;
  std::string FirstRead;
};

class KernelSerialPieces : public KernelSerialPort,
                           public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(KernelSerialPieces, AreGatheredIntoOneReplyWhileThePausesAreShort) {
  const PiecesCase& c = GetParam();
  ASSERT_TRUE(DeviceOpen(Entry));
  EXPECT_EQ(Entry.SerialLatencyMs, 16u);
  std::thread device([&] {
    for (const auto& piece : c.Pieces) {
      DeviceSends(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(c.GapMs));
    }
  });
  std::vector<std::uint8_t> buffer(c.MaxBytes);
  const std::int32_t got = DeviceRead(Entry, buffer.data(), c.MaxBytes, 2000);
  device.join();
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), c.FirstRead);
  std::string all;
  for (const auto& piece : c.Pieces) {
    all += piece;
  }
  // Nothing is lost: the rest is the next read's.
  if (c.FirstRead.size() < all.size()) {
    const std::int32_t rest = DeviceRead(Entry, buffer.data(), c.MaxBytes, 2000);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + std::max(rest, 0)),
              all.substr(c.FirstRead.size(), c.MaxBytes));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, KernelSerialPieces,
    ::testing::Values(
        PiecesCase{"TwoPiecesWithinATimer", {"NXSV-1", "0.71"}, 10, 100, "NXSV-10.71"},
        PiecesCase{"ManySmallPieces", {"NX", "SV", "-1", "0.", "71"}, 3, 100, "NXSV-10.71"},
        PiecesCase{"EnoughBytesEndTheReadAtOnce", {"0123456789ABCDEF"}, 0, 14, "0123456789ABCD"},
        PiecesCase{"APauseLongerThanTheTimerEndsIt", {"NXSV-1", "0.71"}, 80, 100, "NXSV-1"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(KernelSerialPort, DiscardingTakesInTheRestOfAReplyStillOnItsWay) {
  ASSERT_TRUE(DeviceOpen(Entry));
  std::thread device([&] {
    DeviceSends("rest of");
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    DeviceSends(" an old reply");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  DeviceDiscardQueued(Entry);
  device.join();
  DeviceSends("NEW");
  std::uint8_t buffer[32];
  ASSERT_EQ(DeviceRead(Entry, buffer, sizeof buffer, 1000), 3);
  EXPECT_EQ(std::string(buffer, buffer + 3), "NEW");
}

TEST_F(KernelSerialPort, NothingArrivingIsZeroWithTheBufferCleared) {
  ASSERT_TRUE(DeviceOpen(Entry));
  std::uint8_t buffer[16];
  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(DeviceRead(Entry, buffer, 14, 20), 0);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(buffer[i], 0) << i;
  }
  EXPECT_EQ(buffer[14], 0xAB);
  EXPECT_FALSE(Entry.SerialHungUp);
}

TEST_F(KernelSerialPort, AHangUpFailsEveryLaterCallAtOnce) {
  ASSERT_TRUE(DeviceOpen(Entry));
  // The device goes away: its end of the line is gone.
  close(Master);
  Master = -1;
  std::uint8_t buffer[14];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DeviceRead(Entry, buffer, sizeof buffer, 5000), 0);
  EXPECT_TRUE(Entry.SerialHungUp);
  const std::uint8_t request[14] = {};
  EXPECT_FALSE(DeviceWrite(Entry, request, sizeof request));
  EXPECT_EQ(DeviceRead(Entry, buffer, sizeof buffer, 5000), 0);
  // Seen at once, not after the read time-outs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  DeviceClose(Entry);
  EXPECT_EQ(Entry.SerialFd, -1);
}

// The node changed hands (the kernel numbered the nodes anew): the device
// behind it is never written, and the line says whose node it is now.
TEST_F(KernelSerialPort, ANodeOfAnotherDeviceIsRefusedBeforeAByteIsWritten) {
  Entry.Port = "1-1.4";
  struct Case {
    const char* what;
    std::optional<std::pair<std::string, std::string>> owner;
    bool opens;
  };
  const Case cases[] = {
      {"its own device", std::make_pair(std::string("FT-A1"), std::string("1-1.4")), true},
      {"another serial", std::make_pair(std::string("FT-B2"), std::string("1-1.4")), false},
      {"its serial at another port", std::make_pair(std::string("FT-A1"), std::string("1-1.7")),
       false},
      {"no device of ours", std::nullopt, false},
  };
  const std::uint8_t request[14] = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeOwner = c.owner;
    ASSERT_EQ(DeviceOpen(Entry), c.opens);
    if (c.opens) {
      EXPECT_TRUE(DeviceOpenRefusal(Entry).empty());
      EXPECT_TRUE(DeviceWrite(Entry, request, sizeof request));
      EXPECT_EQ(DeviceReceives(sizeof request).size(), sizeof request);
      DeviceClose(Entry);
      continue;
    }
    EXPECT_EQ(Entry.SerialFd, -1);
    EXPECT_FALSE(DeviceWrite(Entry, request, sizeof request));
    EXPECT_EQ(DeviceReceives(1, std::chrono::milliseconds(100)), "")
        << "nothing reaches the device behind the node";
    const std::string expected = c.owner ? FormatMessage(NodeOfAnotherDeviceMessage, Entry.Node,
                                                         c.owner->first, c.owner->second)
                                         : FormatMessage(NodeOfNoDeviceMessage, Entry.Node);
    EXPECT_EQ(DeviceOpenRefusal(Entry), expected);
  }
  // An entry that knows no port is checked by its serial alone.
  Entry.Port.clear();
  NodeOwner = std::make_pair(std::string("FT-A1"), std::string("1-1.9"));
  EXPECT_TRUE(DeviceOpen(Entry));
}

TEST_F(KernelSerialPort, ANodeThatIsNotThereIsNotOpened) {
  Entry.Node = "/dev/ttyUSB-does-not-exist";
  EXPECT_FALSE(DeviceOpen(Entry));
  EXPECT_EQ(KernelSerialOpenError(Entry.Node), ENOENT);
  std::uint8_t buffer[4];
  EXPECT_EQ(DeviceRead(Entry, buffer, sizeof buffer, 10), 0);
  std::uint32_t written = 0;
  EXPECT_FALSE(DeviceWriteChunk(Entry, buffer, sizeof buffer, written));
}

TEST_F(KernelSerialPort, AnotherProgramHoldingTheNodeIsNamed) {
  // Another program has the node open: a shell waiting with it as its input.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(Entry.Node.c_str(), O_RDWR | O_NOCTTY);
    dup2(fd, 0);
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<TNodeHolder> holders;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (holders.empty() && std::chrono::steady_clock::now() < deadline) {
    holders = ProcessesHolding(Entry.Node);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].Pid, holder);
  EXPECT_EQ(holders[0].Name, "sleep");
  EXPECT_EQ(DescribeHolders(holders),
            "sleep (pid " + std::to_string(holder) + ", user " + ThisUser() + ")");
  // Not a device: nobody holds it.
  EXPECT_TRUE(ProcessesHolding("/etc/hostname").empty());
}

TEST_F(KernelSerialPort, TheDriverChecksSayWhyANodeCouldNotBeOpenedOnce) {
  CurrentLanguage = LanguageEnglish;
  ASSERT_TRUE(DeviceOpen(Entry));
  TDevEntry second{"FT-A1", 0xFFFF, dkKernelSerial};
  second.Node = Entry.Node;
  ASSERT_FALSE(DeviceOpen(second));
  TDriverAdvice advice(TDriverCheckSetup{});
  const std::vector<std::string> lines = advice.AfterScan({}, {{Entry.Node, "FT-A1"}});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], FormatMessage(94, Entry.Node, std::string("FT-A1"), std::string()));
  EXPECT_EQ(lines[1], FormatMessage(95));
  // Told once, however many scans follow.
  EXPECT_TRUE(advice.AfterScan({}, {{Entry.Node, "FT-A1"}}).empty());
}

// A program that opened the node before us would take the device's replies:
// the node is given up, and the driver checks name who holds it.
TEST_F(KernelSerialPort, ANodeAnotherProcessHoldsOpenIsGivenUpAndTheHolderNamed) {
  CurrentLanguage = LanguageEnglish;
  const pid_t holder = HoldNode(Entry.Node, false, geteuid());
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(SeenWithin([this] { return ProcessesHolding(Entry.Node); }, holder));
  EXPECT_FALSE(DeviceOpen(Entry));
  EXPECT_EQ(Entry.SerialFd, -1);
  EXPECT_EQ(KernelSerialOpenError(Entry.Node), EBUSY);
  TDriverAdvice advice(TDriverCheckSetup{});
  const std::vector<std::string> lines = advice.AfterScan({}, {{Entry.Node, "FT-A1"}});
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            FormatMessage(94, Entry.Node, std::string("FT-A1"),
                          ": sleep (pid " + std::to_string(holder) + ", user " + ThisUser() + ")"));
  // Once it has gone, the node is ours again.
  EXPECT_TRUE(DeviceOpen(Entry));
  DeviceClose(Entry);
}

// A lock held by another user is named in the same words, from the kernel's
// list of locks, which everyone may read.
TEST_F(KernelSerialPort, ALockHeldByAnotherUserIsNamed) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "SKIPPED: needs root and a user 'nobody' to hold a lock as another user";
  }
  const uid_t other = nobody->pw_uid;
  const pid_t holder = HoldNode(Entry.Node, true, other);
  ASSERT_GT(holder, 0);
  const bool seen = SeenWithin([this] { return ProcessesLocking(Entry.Node); }, holder);
  const std::vector<TNodeHolder> locking = ProcessesLocking(Entry.Node);
  const bool opened = DeviceOpen(Entry);
  const std::optional<int> error = KernelSerialOpenError(Entry.Node);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(seen);
  ASSERT_EQ(locking.size(), 1u);
  EXPECT_EQ(DescribeHolders(locking), "sleep (pid " + std::to_string(holder) + ", user " +
                                          std::string(nobody->pw_name) + ")");
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, EWOULDBLOCK);
}

// A process's command name is its own text: shown escaped.
TEST(NodeHolderNames, ControlAndBidirectionalCharactersAreEscaped) {
  EXPECT_EQ(DescribeHolders({{7, "a\r\nb", "ann"}, {9, "x\u202Ey", "b\x1b[2J"}}),
            "a\\x0d\\x0ab (pid 7, user ann), x\\u202ey (pid 9, user b\\x1b[2J)");
}

TEST_F(KernelSerialPort, EachChunkPauseCountsFromItsWriteAndNoOvershootCarriesOver) {
  ASSERT_TRUE(DeviceOpen(Entry));
  TFakePauseClock clock;
  SetPauseClockForTesting(&clock);
  std::vector<std::uint8_t> packet(526, 0x5A);
  const bool sent = DeviceWrite(Entry, packet.data(), static_cast<std::uint32_t>(packet.size()));
  SetPauseClockForTesting(nullptr);
  ASSERT_TRUE(sent);
  EXPECT_EQ(DeviceReceives(packet.size()).size(), packet.size());
  // Nine chunks, eight pauses.
  ASSERT_EQ(clock.Sleeps.size(), 8u);
  for (std::size_t i = 0; i < clock.Sleeps.size(); ++i) {
    const auto& sleep = clock.Sleeps[i];
    // Asked for right after the chunk was taken (one look at the clock for
    // when it was taken, one when the sleep begins) ...
    const TPauseStart chunkTaken = sleep.Called - clock.Work;
    EXPECT_EQ(sleep.Deadline - chunkTaken, std::chrono::milliseconds(1)) << i;
    if (i > 0) {
      // ... so the previous pause's late wake-up is not part of this one.
      const auto& previous = clock.Sleeps[i - 1];
      EXPECT_EQ(sleep.Deadline - previous.Deadline,
                std::chrono::milliseconds(1) + clock.Overshoot + clock.Work)
          << i;
    }
  }
}

TEST_F(KernelSerialPort, ThePauseIsNeverShorterThanAskedWhateverTheWorkBeforeIt) {
  TFakePauseClock clock;
  SetPauseClockForTesting(&clock);
  const TPauseStart from = PauseStartNow();
  // Work longer than the pause itself: the deadline has passed already.
  clock.Time += std::chrono::milliseconds(3);
  SleepMsFrom(from, 1);
  const TPauseStart soon = PauseStartNow();
  SleepMsFrom(soon, 1);
  SetPauseClockForTesting(nullptr);
  ASSERT_EQ(clock.Sleeps.size(), 2u);
  EXPECT_EQ(clock.Sleeps[0].Deadline, from + std::chrono::milliseconds(1));
  EXPECT_EQ(clock.Sleeps[1].Deadline, soon + std::chrono::milliseconds(1));
  EXPECT_GE(clock.Sleeps[1].Deadline - clock.Sleeps[1].Called,
            std::chrono::milliseconds(1) - clock.Work);
}

struct TBaudCase {
  const char* Text;
  std::uint32_t Expected;
  bool Refused;
};

class LinkSettings : public ::testing::TestWithParam<TBaudCase> {};

TEST_P(LinkSettings, BaudRateTakesOnlyLineSpeedsTheDriverKnows) {
  const TBaudCase& c = GetParam();
  char path[] = "/tmp/nxfw-link-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = std::string("[LINK]\r\nBaudRate=") + c.Text + "\r\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  const TLinkSettings settings = ReadLinkSettings(QString::fromLatin1(path));
  unlink(path);
  EXPECT_EQ(settings.BaudRate, c.Expected);
  EXPECT_EQ(!settings.RefusedBaudRate.empty(), c.Refused);
  EXPECT_TRUE(settings.KernelSerial);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LinkSettings,
    ::testing::Values(TBaudCase{"", 9600, false}, TBaudCase{"115200", 115200, false},
                      TBaudCase{" 57600 ", 57600, false}, TBaudCase{"12345", 9600, true},
                      TBaudCase{"fast", 9600, true}, TBaudCase{"-9600", 9600, true},
                      TBaudCase{"99999999999", 9600, true}));

TEST(LinkStartup, ARefusedSpeedIsSaidAndTheSerialLinkServesFtdiDevices) {
  CurrentLanguage = LanguageEnglish;
  TLinkSettings settings;
  settings.RefusedBaudRate = "fast";
  const TLinkStartup startup = StartDeviceLinks(settings);
  ASSERT_TRUE(startup.AnyLink);
  ASSERT_FALSE(startup.Lines.empty());
  EXPECT_EQ(startup.Lines.front().first, ltError);
  EXPECT_NE(startup.Lines.front().second.find("BaudRate=fast"), std::string::npos);
  // No library is on this test's path: the serial link alone is there.
  EXPECT_EQ(startup.Lines.back(), (TLinkLine{ltNormal, FormatMessage(90)}));
  for (const auto& [tone, line] : startup.Lines) {
    EXPECT_NE(line, FormatMessage(0)) << "the FTDI library is not missed while the link serves";
  }

  // Turned off, with no library either, nothing can reach a device.
  settings = TLinkSettings{};
  settings.KernelSerial = false;
  EXPECT_FALSE(StartDeviceLinks(settings).AnyLink);
  StartDeviceLinks(TLinkSettings{});
}

}  // namespace

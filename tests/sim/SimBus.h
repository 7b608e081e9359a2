// SPDX-License-Identifier: Apache-2.0
#pragma once
// Test kit for the device emulator: starts a private `nxdevsim serve` on a
// temporary state folder and socket, runs control commands against it, and
// cleans up. Header-only; link the CMake target nxfw_simbus_testkit, which
// also makes sure nxdevsim and the stand-in driver libraries are built.
//
//   nxfw::testkit::SimBus bus;        // temporary folder, nothing running yet
//   ASSERT_TRUE(bus.start());         // server up; NXFW_SIMBUS now names it
//   ASSERT_TRUE(bus.plug({"--serial", "1001", "--mode", "bootloader"}));
//   ... dlopen(SimBus::libraryDir() + "/libftd2xx.so") and talk to the device ...
//   auto flash = bus.dumpFlash("1001");
//
// The server tells device-node changes to Options::sessionSocket (default: a
// path in the temporary folder where nobody listens), so parallel tests never
// reach each other's listeners.
//
// With Options::kernelDevices the server also presents the FTDI devices
// plugged with "--driver kernel" as kernel serial devices (sysfs, udev
// events, a /dev/ttyUSB<n> node) in a umockdev testbed. A program sees them
// when it runs with preloadEnvironment() added to its environment:
//
//   nxfw::testkit::SimBus::Options options;
//   options.kernelDevices = true;
//   nxfw::testkit::SimBus bus(options);
//   ASSERT_TRUE(bus.start());
//   ASSERT_TRUE(bus.plug({"--serial", "1001", "--driver", "kernel"}));
//   bus.deviceInfo("1001")["node"];   // "/dev/ttyUSB0", there once plug() returns
//   ... spawn the program with bus.preloadEnvironment() ...
//
// A program built with AddressSanitizer also needs verify_asan_link_order=0
// in ASAN_OPTIONS under the preload (its runtime is not first in line).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nxfw::testkit {

struct CommandResult {
  int exitCode = -1;  // -1: the command could not be run
  std::string out;
  std::string err;
};

class SimBus {
 public:
  struct Options {
    std::string sessionSocket;   // where devnodes-changed goes; empty: private dead end
    bool exportBusPath = true;   // set NXFW_SIMBUS in this process at start()
    bool verbose = false;        // server logs every exchange to server.log
    bool kernelDevices = false;  // serve --kernel-devices
  };

  SimBus() : SimBus(Options{}) {}
  explicit SimBus(Options options) : options_(std::move(options)) {
    std::string base = std::filesystem::temp_directory_path().string() + "/nxdevsim-XXXXXX";
    std::vector<char> tmpl(base.begin(), base.end());
    tmpl.push_back('\0');
    if (::mkdtemp(tmpl.data()) != nullptr) {
      workDir_ = tmpl.data();
    }
    if (options_.sessionSocket.empty()) {
      options_.sessionSocket = workDir_ + "/session.sock";
    }
  }

  ~SimBus() {
    stop();
    if (!workDir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(workDir_, ec);
    }
  }

  SimBus(const SimBus&) = delete;
  SimBus& operator=(const SimBus&) = delete;

  // The build folder: $NXFW_BUILD_DIR (set by CTest), else the one this
  // header was compiled for.
  static std::string buildDir() {
    if (const char* env = std::getenv("NXFW_BUILD_DIR"); env != nullptr && *env != '\0') {
      return env;
    }
#ifdef NXFW_SIMBUS_BUILD_DIR
    return NXFW_SIMBUS_BUILD_DIR;
#else
    return ".";
#endif
  }
  static std::string nxdevsimPath() {
    return buildDir() + "/sim/nxdevsim";
  }
  // Holds libftd2xx.so and libNXUSB.so.
  static std::string libraryDir() {
    return buildDir() + "/sim/lib";
  }

  const std::string& workDir() const {
    return workDir_;
  }
  std::string stateDir() const {
    return workDir_ + "/state";
  }
  std::string socketPath() const {
    return workDir_ + "/bus.sock";
  }
  const std::string& sessionSocket() const {
    return options_.sessionSocket;
  }
  std::string serverLog() const {
    return readFile(workDir_ + "/server.log");
  }
  bool running() const {
    return server_ > 0;
  }

  // The root of the kernel devices' testbed while the server runs with
  // Options::kernelDevices; empty otherwise. A restart makes a new one.
  std::string umockdevDir() const {
    if (!running()) {
      return {};
    }
    std::string root = readFile(stateDir() + "/umockdev-dir");
    while (!root.empty() && (root.back() == '\n' || root.back() == '\r')) {
      root.pop_back();
    }
    return root;
  }

  // The variables that run a program under the kernel devices' testbed:
  // LD_PRELOAD (umockdev's preload library) and UMOCKDEV_DIR. Empty when
  // there is no testbed.
  std::map<std::string, std::string> preloadEnvironment() const {
    const std::string root = umockdevDir();
    if (root.empty()) {
      return {};
    }
    return {{"LD_PRELOAD", "libumockdev-preload.so.0"}, {"UMOCKDEV_DIR", root}};
  }

  // Starts the server and waits until it answers; false if it does not.
  // Starting again after stop() reuses the same state folder.
  bool start() {
    if (running() || workDir_.empty()) {
      return running();
    }
    // --exit-with: a test that dies leaves no server behind.
    std::vector<std::string> args = {nxdevsimPath(), "serve",
                                     "--state",      stateDir(),
                                     "--socket",     socketPath(),
                                     "--session",    options_.sessionSocket,
                                     "--exit-with",  std::to_string(::getpid())};
    if (options_.verbose) {
      args.push_back("--verbose");
    }
    if (options_.kernelDevices) {
      args.push_back("--kernel-devices");
    }
    server_ = spawn(args, "/dev/null", workDir_ + "/server.log", true);
    if (server_ <= 0) {
      server_ = 0;
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(server_, &status, WNOHANG) == server_) {
        server_ = 0;  // it gave up; server.log says why
        return false;
      }
      if (run({"list"}).exitCode == 0) {
        if (options_.exportBusPath) {
          ::setenv("NXFW_SIMBUS", socketPath().c_str(), 1);
        }
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
    return false;
  }

  // Asks the server to stop and waits for it; kills it if it does not end.
  bool stop() {
    if (!running()) {
      return true;
    }
    const bool asked = run({"stop"}).exitCode == 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(server_, &status, WNOHANG) == server_) {
        server_ = 0;
        return asked && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill();
    return false;
  }

  // `nxdevsim --socket <this bus> args...`
  CommandResult run(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {nxdevsimPath(), "--socket", socketPath()};
    full.insert(full.end(), args.begin(), args.end());
    const std::string stem = workDir_ + "/cmd" + std::to_string(++commandCounter());
    CommandResult result;
    pid_t pid = spawn(full, stem + ".out", stem + ".err", false);
    if (pid <= 0) {
      return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(stem + ".out");
    result.err = readFile(stem + ".err");
    std::error_code ec;
    std::filesystem::remove(stem + ".out", ec);
    std::filesystem::remove(stem + ".err", ec);
    return result;
  }

  bool plug(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"plug"};
    args.insert(args.end(), options.begin(), options.end());
    return run(args).exitCode == 0;
  }
  bool unplug(const std::string& serial) {
    return run({"unplug", "--", serial}).exitCode == 0;
  }
  bool replug(const std::string& serial) {
    return run({"replug", "--", serial}).exitCode == 0;
  }
  // Replaces every fault of the device; no faultTexts clears them.
  bool setFaults(const std::string& serial, const std::vector<std::string>& faultTexts) {
    std::vector<std::string> args = {"fault", "--", serial};
    args.insert(args.end(), faultTexts.begin(), faultTexts.end());
    return run(args).exitCode == 0;
  }

  // The device's whole flash; nullopt when the command failed.
  std::optional<std::vector<uint8_t>> dumpFlash(const std::string& serial) const {
    const std::string path = workDir_ + "/dump" + std::to_string(++commandCounter()) + ".bin";
    if (run({"dump-flash", "--", serial, "--out", path}).exitCode != 0) {
      return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    in.close();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return bytes;
  }

  // One row of `list`, column name to (escaped) text; empty when not listed.
  std::map<std::string, std::string> deviceInfo(const std::string& serial) const {
    auto rows = listDevices();
    for (auto& row : rows) {
      if (row["serial"] == serial) {
        return row;
      }
    }
    return {};
  }

  std::vector<std::map<std::string, std::string>> listDevices() const {
    std::vector<std::map<std::string, std::string>> rows;
    auto result = run({"list"});
    std::istringstream lines(result.out);
    std::string line;
    std::vector<std::string> header;
    while (std::getline(lines, line)) {
      auto fields = splitTabs(line);
      if (header.empty()) {
        header = fields;
        continue;
      }
      std::map<std::string, std::string> row;
      for (size_t i = 0; i < header.size() && i < fields.size(); ++i) {
        row[header[i]] = fields[i];
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Polls `list` until the device's column has the value; false after the bound.
  bool waitFor(const std::string& serial, const std::string& column, const std::string& value,
               std::chrono::milliseconds bound = std::chrono::seconds(20)) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (deviceInfo(serial)[column] == value) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  static std::atomic<int>& commandCounter() {
    static std::atomic<int> counter{0};
    return counter;
  }

  static std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) {
        return fields;
      }
      start = tab + 1;
    }
  }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  pid_t spawn(const std::vector<std::string>& args, const std::string& outPath,
              const std::string& errPath, bool appendErr) const {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                     O_WRONLY | O_CREAT | (appendErr ? O_APPEND : O_TRUNC), 0644);
    std::vector<char*> argv;
    for (const auto& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  void kill() {
    if (server_ > 0) {
      ::kill(server_, SIGKILL);
      int status = 0;
      ::waitpid(server_, &status, 0);
      server_ = 0;
    }
  }

  Options options_;
  std::string workDir_;
  pid_t server_ = 0;
};

}  // namespace nxfw::testkit

// SPDX-License-Identifier: Apache-2.0
#pragma once
// A helper program run under umockdev's preload, driven line by line: the
// test writes a command to its standard input and reads the answer from its
// standard output. Every wait is bounded, so a stuck program fails the test
// instead of hanging it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace nxfw::testkit {

class PreloadedProgram {
 public:
  // Starts the program with the extra variables set (replacing any of the
  // same name); its standard error goes to errPath.
  PreloadedProgram(const std::string& path, const std::map<std::string, std::string>& extra,
                   const std::string& errPath) {
    // A program that has died must fail the test, not end it.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!extra.contains(entry.substr(0, entry.find('=')))) {
        env.push_back(entry);
      }
    }
    for (const auto& [name, value] : extra) {
      env.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : env) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toProgram_ = in[1];
    fromProgram_ = out[0];
  }

  ~PreloadedProgram() {
    ::close(toProgram_);  // end of input: the program ends
    ::close(fromProgram_);
    if (pid_ > 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        ::usleep(5000);
      }
    }
  }

  PreloadedProgram(const PreloadedProgram&) = delete;
  PreloadedProgram& operator=(const PreloadedProgram&) = delete;

  bool started() const { return pid_ > 0; }

  // The answer line to one command; "no answer" when none comes in time.
  std::string ask(const std::string& command,
                  std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const std::string line = command + "\n";
    if (::write(toProgram_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return "no answer";
    }
    return nextLine(bound);
  }

  // The lines up to the closing "end" of a listing.
  std::vector<std::string> askList(const std::string& command) {
    std::vector<std::string> lines;
    for (std::string line = ask(command); line != "end" && line != "no answer";
         line = nextLine(std::chrono::seconds(20))) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  std::string nextLine(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const size_t eol = buffer_.find('\n');
      if (eol != std::string::npos) {
        std::string line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd p{fromProgram_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
        return "no answer";
      }
      char buf[4096];
      const ssize_t n = ::read(fromProgram_, buf, sizeof(buf));
      if (n <= 0) {
        return "no answer";
      }
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = 0;
  int toProgram_ = -1;
  int fromProgram_ = -1;
  std::string buffer_;
};

}  // namespace nxfw::testkit

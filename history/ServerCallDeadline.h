// SPDX-License-Identifier: Apache-2.0
// A deadline the program keeps itself on calls to a shared server, whatever
// the server does. The server's own time-outs and the socket's keep-alives
// do not end a call to a server whose processes are stopped while its
// connections stay open (the kernel still answers for it): a call still
// running when its deadline passes has its connection shut down under it,
// and the client library returns with an error at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class TServerCallDeadline {
 public:
  explicit TServerCallDeadline(std::chrono::milliseconds limit);
  ~TServerCallDeadline();
  TServerCallDeadline(const TServerCallDeadline&) = delete;
  TServerCallDeadline& operator=(const TServerCallDeadline&) = delete;

  // The calls on the connection of `socket` made while it stands (one at a
  // time) end by the deadline; a socket below 0 is not watched.
  class TGuard {
   public:
    TGuard(TServerCallDeadline& deadline, int socket);
    ~TGuard();
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

   private:
    TServerCallDeadline& Deadline;
  };

  std::chrono::milliseconds Limit() const { return CallLimit; }

 private:
  using TClock = std::chrono::steady_clock;

  void Watch();

  const std::chrono::milliseconds CallLimit;
  std::mutex Lock;
  std::condition_variable Changed;
  int Socket = -1;  // guarded by Lock: the connection of the call running
  TClock::time_point Due{};
  bool Ending = false;
  std::thread Watcher;  // last: it starts once everything above stands
};

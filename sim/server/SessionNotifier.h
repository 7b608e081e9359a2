// SPDX-License-Identifier: Apache-2.0
#pragma once
// Tells the application's session socket that device nodes changed, as the
// system announces a plug-in or removal. Nobody listening is not an error,
// and a busy listener is never waited for.

#include <string>

namespace nxdevsim::server {

class SessionNotifier {
 public:
  explicit SessionNotifier(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  // True when the line was handed to a listener.
  bool announceDeviceChange() const;

 private:
  std::string path_;
};

}  // namespace nxdevsim::server

// SPDX-License-Identifier: Apache-2.0
// nxdevsim-kernel: presents the emulator's kernel-held FTDI devices as
// kernel serial devices in a umockdev testbed. Started by
// `nxdevsim serve --kernel-devices`, under umockdev's preload.

#include <iostream>
#include <string>

#include "sim/device/DeviceProfile.h"
#include "sim/kernel/KernelHost.h"

// AddressSanitizer wants its runtime first among the loaded libraries; here
// umockdev's preload comes first by design.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "verify_asan_link_order=0";
}

// ThreadSanitizer: umockdev runs its handlers on a GLib worker thread and
// hands work between that thread and this one inside GLib, which is not
// instrumented and synchronises where the sanitizer cannot see it. Only calls
// made from inside those libraries are let pass, never a frame of ours; our
// own hand-off is a pipe, which the sanitizer understands.
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libumockdev.so.0\n";
}

int main(int argc, char** argv) {
  nxdevsim::kernel::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--verbose") {
      options.verbose = true;
    } else if (a == "--control-fd" && i + 1 < argc) {
      auto fd = nxdevsim::device::parseNumberText(argv[++i], 1 << 20);
      options.controlFd = fd ? static_cast<int>(*fd) : -1;
    } else if (a == "--socket" && i + 1 < argc) {
      options.busSocket = argv[++i];
    } else {
      std::cerr << "nxdevsim-kernel: unexpected \"" << a << "\"\n"
                << "Usage: nxdevsim-kernel --control-fd FD --socket PATH [--verbose]\n"
                << "(started by nxdevsim serve --kernel-devices)\n";
      return 2;
    }
  }
  if (options.controlFd < 0 || options.busSocket.empty()) {
    std::cerr << "nxdevsim-kernel: --control-fd FD and --socket PATH are required\n"
              << "(started by nxdevsim serve --kernel-devices)\n";
    return 2;
  }
  return nxdevsim::kernel::KernelHost::run(options, std::cerr);
}

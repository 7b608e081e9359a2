// SPDX-License-Identifier: Apache-2.0
#include "sim/kernel/IoctlRelay.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace nxdevsim::kernel {
namespace {

// Set once before any umockdev thread runs; read-only afterwards.
int eventPipe[2] = {-1, -1};

// The node number travels as the signal's user data itself: nothing for the
// worker thread to read from the host's memory.
gpointer tagOf(uint32_t node) {
  return reinterpret_cast<gpointer>(static_cast<uintptr_t>(node));
}
uint32_t nodeOf(gpointer tag) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tag));
}

void post(uint32_t node, uint32_t kind, const void* client) {
  NodeEvent e{node, kind, reinterpret_cast<uintptr_t>(client)};
  ssize_t n;
  do {
    n = ::write(eventPipe[1], &e, sizeof(e));  // atomic: far below PIPE_BUF
  } while (n < 0 && errno == EINTR);
}

// The ports' serial settings by node number. The worker thread finds them
// here, under the lock, rather than through the handler's user data: what the
// host's thread built is then handed over by the lock, not by GLib.
std::mutex portsLock;
std::map<uint32_t, std::shared_ptr<SerialPortState>> ports;

std::shared_ptr<SerialPortState> portOf(uint32_t node) {
  std::lock_guard guard(portsLock);
  const auto found = ports.find(node);
  return found == ports.end() ? nullptr : found->second;
}

// The serial-line settings, answered as the converter's driver answers them
// (a pseudo-terminal would refuse them). False for any other request.
bool answerSerialSettings(UMockdevIoctlClient* client, SerialPortState& port) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  if (request != TIOCGSERIAL && request != TIOCSSERIAL) {
    return false;
  }
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                        sizeof(serial_struct), &error);
  if (data == nullptr || data->data_len < static_cast<gint>(sizeof(serial_struct))) {
    g_clear_error(&error);
    if (data != nullptr) {
      g_object_unref(data);
    }
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return true;
  }
  int err = 0;
  if (request == TIOCGSERIAL) {
    serial_struct ss = port.get();
    umockdev_ioctl_data_update(data, 0, reinterpret_cast<guint8*>(&ss), sizeof(ss));
  } else {
    serial_struct wanted;
    std::memcpy(&wanted, data->data, sizeof(wanted));
    err = port.set(wanted);
  }
  g_object_unref(data);
  umockdev_ioctl_client_complete(client, err == 0 ? 0 : -1, err);
  return true;
}

// The modem lines, which a pseudo-terminal does not have. False for any
// other request.
bool answerModemLines(UMockdevIoctlClient* client, SerialPortState& port, uint32_t node) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  if (request != TIOCMGET && request != TIOCMSET && request != TIOCMBIS && request != TIOCMBIC) {
    return false;
  }
  GError* error = nullptr;
  UMockdevIoctlData* data =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), &error);
  if (data == nullptr || data->data_len < static_cast<gint>(sizeof(int))) {
    g_clear_error(&error);
    if (data != nullptr) {
      g_object_unref(data);
    }
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return true;
  }
  int bits = 0;
  if (request == TIOCMGET) {
    bits = port.modemBits();
    umockdev_ioctl_data_update(data, 0, reinterpret_cast<guint8*>(&bits), sizeof(bits));
  } else {
    std::memcpy(&bits, data->data, sizeof(bits));
    const int now = port.modemBits();
    const int wanted = request == TIOCMSET ? bits : request == TIOCMBIS ? now | bits : now & ~bits;
    if (port.setModemLines(wanted)) {
      post(node, NodeEvent::LinesChanged, client);
    }
  }
  g_object_unref(data);
  umockdev_ioctl_client_complete(client, 0, 0);
  return true;
}

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer tag) {
  // A node whose device has gone has no settings left: the terminal answers.
  if (const auto port = portOf(nodeOf(tag));
      port &&
      (answerSerialSettings(client, *port) || answerModemLines(client, *port, nodeOf(tag)))) {
    return TRUE;
  }
  int err = 0;
  GError* error = nullptr;
  const int result = umockdev_ioctl_client_execute(client, &err, &error);
  if (error != nullptr) {
    g_error_free(error);  // the program has gone meanwhile
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
  }
  umockdev_ioctl_client_complete(client, result, err);
  return TRUE;
}

gpointer tagOfFd(int fd) {
  return reinterpret_cast<gpointer>(static_cast<intptr_t>(fd));
}
int fdOf(gpointer tag) {
  return static_cast<int>(reinterpret_cast<intptr_t>(tag));
}

void closeWritesFd(gpointer tag, GClosure*) {
  ::close(fdOf(tag));
}

// Takes what a program writes to the node: the bytes go to the device's pipe
// before the program's call returns.
gboolean onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer tag) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  const size_t size = arg != nullptr && arg->data_len > 0 ? static_cast<size_t>(arg->data_len) : 0;
  size_t done = 0;
  int err = 0;
  while (done < size) {
    const ssize_t n = ::write(fdOf(tag), arg->data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      err = n < 0 ? errno : EIO;
      break;
    }
  }
  if (done > 0 || size == 0) {
    umockdev_ioctl_client_complete(client, static_cast<glong>(done), 0);
  } else {
    // EAGAIN: more than the pipe holds is waiting; anything else: the device
    // has gone, its end of the pipe with it.
    umockdev_ioctl_client_complete(client, -1, err == EAGAIN ? EAGAIN : EIO);
  }
  return TRUE;
}

// umockdev lets a client go once the program has closed its descriptor.
void onClientGone(gpointer tag, GObject* client) {
  post(nodeOf(tag), NodeEvent::Closed, client);
}

void onClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer tag) {
  g_object_weak_ref(G_OBJECT(client), onClientGone, tag);
  post(nodeOf(tag), NodeEvent::Opened, client);
}

}  // namespace

bool IoctlRelay::start(std::string& error) {
  if (::pipe2(eventPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  ::fcntl(eventPipe[0], F_SETFL, O_NONBLOCK);
  return true;
}

int IoctlRelay::eventFd() {
  return eventPipe[0];
}

std::vector<NodeEvent> IoctlRelay::takeEvents() {
  std::vector<NodeEvent> events;
  NodeEvent e;
  for (;;) {
    const ssize_t n = ::read(eventPipe[0], &e, sizeof(e));
    if (n == static_cast<ssize_t>(sizeof(e))) {
      events.push_back(e);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return events;
  }
}

bool IoctlRelay::attach(UMockdevTestbed* testbed, const std::string& node, uint32_t nodeNumber,
                        int writesFd, std::shared_ptr<SerialPortState> port, std::string& error) {
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  {
    std::lock_guard guard(portsLock);
    ports[nodeNumber] = std::move(port);
  }
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(onIoctl), tagOf(nodeNumber));
  g_signal_connect(handler, "client-connected", G_CALLBACK(onClientConnected), tagOf(nodeNumber));
  // The descriptor lives as long as the handler: programs keep that.
  g_signal_connect_data(handler, "handle-write", G_CALLBACK(onWrite), tagOfFd(writesFd),
                        closeWritesFd, GConnectFlags(0));
  GError* gerror = nullptr;
  const bool ok = umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler, &gerror);
  if (!ok) {
    error = "cannot attach to " + node + ": " + (gerror != nullptr ? gerror->message : "?");
    g_clear_error(&gerror);
  }
  g_object_unref(handler);  // the testbed and the connected programs hold it
  return ok;
}

void IoctlRelay::detach(UMockdevTestbed* testbed, const std::string& node, uint32_t nodeNumber) {
  {
    std::lock_guard guard(portsLock);
    ports.erase(nodeNumber);
  }
  GError* gerror = nullptr;
  if (!umockdev_testbed_detach_ioctl(testbed, node.c_str(), &gerror)) {
    g_clear_error(&gerror);
  }
}

}  // namespace nxdevsim::kernel

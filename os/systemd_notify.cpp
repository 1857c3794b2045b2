/*
 * Sends systemd notification datagrams to the socket named in NOTIFY_SOCKET and reads the watchdog
 * interval from WATCHDOG_USEC. The constructor reads both from the environment once. Notify then
 * opens a datagram socket for each call, sends the assignments text and closes the socket. An
 * empty socket path makes Notify do nothing.
 */
#include "os/systemd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kelvra {

SystemdNotifier::SystemdNotifier() {
  const char* path = std::getenv("NOTIFY_SOCKET");
  // Only an absolute path or an '@' abstract name that fits sun_path is kept. Anything else leaves
  // socket_path_ empty, so Notify sends nothing.
  if (path != nullptr && (path[0] == '/' || path[0] == '@') &&
      std::strlen(path) < sizeof(sockaddr_un::sun_path))
    socket_path_ = path;
  const char* usec = std::getenv("WATCHDOG_USEC");
  const char* pid = std::getenv("WATCHDOG_PID");
  // Without WATCHDOG_PID the interval applies to this process; with it, the interval applies only
  // when it names our pid.
  const bool for_us = pid == nullptr || std::strtoll(pid, nullptr, 10) == ::getpid();
  // Microseconds become milliseconds, rounded down: 1500 gives 1.
  if (usec != nullptr && for_us) watchdog_ms_ = std::strtoull(usec, nullptr, 10) / 1000;
}

void SystemdNotifier::Notify(const std::string& assignments) const {
  if (socket_path_.empty()) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
  // The length covers the family field plus the path bytes. The zeroed address supplies the
  // terminating zero that a filesystem path adds below. An '@' name has its first byte zeroed and
  // no terminator counted.
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path_.size());
  if (socket_path_[0] == '@')
    address.sun_path[0] = '\0';  // abstract namespace
  else
    ++length;  // count the terminating zero
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // When no socket can be made, the notification is dropped without a report.
  if (fd < 0) return;
  (void)::sendto(fd, assignments.data(), assignments.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), length);
  ::close(fd);
}

}  // namespace kelvra

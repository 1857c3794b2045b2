/*
 * Reads the notify socket path and the watchdog interval from the environment once, at
 * construction; Notify sends a datagram only when a usable path was kept.
 */
#include "host/systemd_notify.h"

#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "os/env.h"

namespace kelvra {

SystemdNotifier::SystemdNotifier() {
  const char* path = std::getenv("NOTIFY_SOCKET");
  // Only an absolute path or an abstract name ('@') that fits in sun_path is kept; anything else
  // leaves the notifier disabled.
  if (path != nullptr && (path[0] == '/' || path[0] == '@') &&
      std::strlen(path) < sizeof(sockaddr_un::sun_path))
    socket_path_ = path;
  const char* usec = std::getenv("WATCHDOG_USEC");
  const char* pid = std::getenv("WATCHDOG_PID");
  const bool for_us = pid == nullptr || std::strtoll(pid, nullptr, 10) == ::getpid();
  // WATCHDOG_USEC is in microseconds, so 30000000 gives 30000 ms; text that is not a number parses
  // as 0, which means no watchdog.
  if (usec != nullptr && for_us) watchdog_ms_ = std::strtoull(usec, nullptr, 10) / 1000;
}

void SystemdNotifier::Notify(const std::string& assignments) const {
  if (socket_path_.empty()) return;
  GetEnv()->SendLocalDatagram(socket_path_, assignments);
}

}  // namespace kelvra

#include "os/udp_client.h"

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "os/env.h"

namespace kelvra {

void SendUdpDatagram(const std::string& host, uint16_t port, std::string_view payload) {
  Env* env = GetEnv();
  uint32_t address = 0;
  if (!env->ResolveHostIPv4(host, &address)) {
    throw ESocketError("Cannot resolve host '" + host + "'");
  }
  if (!env->SendDatagram(address, port, payload)) {
    const int err = errno;
    throw ESocketError("Cannot send to '" + host + "': " + std::strerror(err));
  }
}

}  // namespace kelvra

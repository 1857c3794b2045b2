#include "os/udp_client.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "common/errors.h"
#include "os/bounded_worker.h"
#include "os/env.h"

namespace kelvra {
namespace {

// The one look-up thread, kept for the process's lifetime: a look-up that
// outlives its caller may still be running at exit.
BoundedWorker& ResolverWorker() {
  static BoundedWorker* worker = new BoundedWorker;
  return *worker;
}

struct LookUp {
  bool found = false;
  uint32_t address = 0;
};

}  // namespace

Resolution ResolveHostWithin(const std::string& host, uint32_t timeout_ms, uint32_t* address) {
  in_addr numeric{};
  if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
    *address = ntohl(numeric.s_addr);
    return Resolution::kResolved;
  }
  Env* env = GetEnv();
  LookUp result;
  const std::function<LookUp()> call = [env, host] {
    LookUp look_up;
    look_up.found = env->ResolveHostIPv4(host, &look_up.address);
    return look_up;
  };
  switch (ResolverWorker().RunFor(call, timeout_ms, &result)) {
    case BoundedWorker::Outcome::kDone:
      if (!result.found) return Resolution::kUnknown;
      *address = result.address;
      return Resolution::kResolved;
    case BoundedWorker::Outcome::kNoWorker:
      // Without a thread to bound it, asking the name service could stall
      // the caller for good; the datagram is not worth that.
    case BoundedWorker::Outcome::kTimedOut:
    case BoundedWorker::Outcome::kStillBusy:
      break;
  }
  return Resolution::kNoAnswerInTime;
}

void WaitForLookUpsForTesting() { ResolverWorker().WaitIdleForTesting(); }

bool SendUdpDatagram(const std::string& host, uint16_t port, std::string_view payload) {
  uint32_t address = 0;
  switch (ResolveHostWithin(host, kResolveTimeoutMs, &address)) {
    case Resolution::kResolved:
      break;
    case Resolution::kUnknown:
      throw ESocketError("Cannot resolve host '" + host + "'");
    case Resolution::kNoAnswerInTime:
      return false;
  }
  if (!GetEnv()->SendDatagram(address, port, payload)) {
    const int err = errno;
    throw ESocketError("Cannot send to '" + host + "': " + std::strerror(err));
  }
  return true;
}

}  // namespace kelvra

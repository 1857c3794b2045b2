#include "os/udp_client.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

#include "common/errors.h"
#include "os/bounded_worker.h"
#include "os/env.h"

namespace kelvra {
namespace {

// The one look-up worker, kept for the process's lifetime: a look-up that
// outlives its caller may still be running at exit.
BoundedWorker& ResolverWorker() {
  static BoundedWorker* worker = new BoundedWorker;
  return *worker;
}

// The address the last successful look-up gave, for one host: the service
// sends to one syslog host. Written by the look-up itself, so that an
// answer that comes late is kept for the next caller. Kept for the
// process's lifetime, as the look-ups that write it are.
class LastGoodAddress {
 public:
  static LastGoodAddress& Get() {
    static auto* last = new LastGoodAddress;
    return *last;
  }

  void Remember(const std::string& host, uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    host_ = host;
    address_ = address;
    known_ = true;
  }

  bool Recall(const std::string& host, uint32_t* address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!known_ || host_ != host) return false;
    *address = address_;
    return true;
  }

  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    known_ = false;
    host_.clear();
  }

 private:
  std::mutex mutex_;
  bool known_ = false;
  std::string host_;
  uint32_t address_ = 0;
};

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
    if (look_up.found) LastGoodAddress::Get().Remember(host, look_up.address);
    return look_up;
  };
  bool answered = false;
  switch (ResolverWorker().RunFor(call, timeout_ms, &result)) {
    case BoundedWorker::Outcome::kDone:
      if (result.found) {
        *address = result.address;
        return Resolution::kResolved;
      }
      answered = true;
      break;
    case BoundedWorker::Outcome::kNoWorker:
      // Without a thread to bound it, asking the name service could stall
      // the caller for good; the datagram is not worth that.
    case BoundedWorker::Outcome::kTimedOut:
    case BoundedWorker::Outcome::kStillBusy:
      break;
  }
  // A name server that is slow or down for a while must not cost the
  // datagrams of a host it has named before.
  if (LastGoodAddress::Get().Recall(host, address)) return Resolution::kLastGood;
  return answered ? Resolution::kUnknown : Resolution::kNoAnswerInTime;
}

void WaitForLookUpsForTesting() { ResolverWorker().WaitIdleForTesting(); }

void ForgetLastGoodAddressesForTesting() {
  WaitForLookUpsForTesting();
  LastGoodAddress::Get().Forget();
}

bool AddressToSendTo(Resolution resolution, const std::string& host) {
  switch (resolution) {
    case Resolution::kResolved:
    case Resolution::kLastGood:
      return true;
    case Resolution::kUnknown:
      throw ESocketError("Cannot resolve host '" + host + "'");
    case Resolution::kNoAnswerInTime:
      break;
  }
  return false;
}

bool SendUdpDatagram(const std::string& host, uint16_t port, std::string_view payload) {
  uint32_t address = 0;
  if (!AddressToSendTo(ResolveHostWithin(host, kResolveTimeoutMs, &address), host)) return false;
  if (!GetEnv()->SendDatagram(address, port, payload)) {
    const int err = errno;
    throw ESocketError("Cannot send to '" + host + "': " + std::strerror(err));
  }
  return true;
}

}  // namespace kelvra

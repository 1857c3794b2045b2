#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvra {

// How long a name look-up may hold up the thread that sends.
constexpr uint32_t kResolveTimeoutMs = 1000;

enum class Resolution {
  kResolved,        // *address holds the host's address
  kUnknown,         // the name service knows no IPv4 address for it
  kNoAnswerInTime,  // no answer within the time limit
};

// The IPv4 address (host byte order) of a host. A dotted numeric address is
// parsed here and never reaches any name service. A name is looked up
// through the Env on a worker thread of its own and waited for up to
// timeout_ms. While a look-up that ran out of time still runs, every
// further name answers kNoAnswerInTime at once, so a name server that never
// answers holds one thread, never more. Never raises. One thread at a time.
Resolution ResolveHostWithin(const std::string& host, uint32_t timeout_ms, uint32_t* address);

// Blocks until no look-up runs.
void WaitForLookUpsForTesting();

// Sends one UDP datagram to host:port over IPv4 from a fresh socket, opened
// and closed by this call; the host (a name or a dotted address) is resolved
// afresh with ResolveHostWithin and kResolveTimeoutMs. True when sent; false,
// with nothing sent, when a name got no answer in time. Raises ESocketError
// when the host has no address or the send is refused; delivery is not
// confirmed.
bool SendUdpDatagram(const std::string& host, uint16_t port, std::string_view payload);

}  // namespace kelvra

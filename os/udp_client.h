#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvra {

// How long a name look-up may hold up the thread that sends.
constexpr uint32_t kResolveTimeoutMs = 1000;

enum class Resolution {
  kResolved,        // *address holds the host's address, just looked up
  kLastGood,        // the look-up failed or got no answer in time; *address
                    // holds the last address a look-up of the host gave
  kUnknown,         // the name service knows no IPv4 address for it, and
                    // no earlier look-up gave one
  kNoAnswerInTime,  // no answer within the time limit, and no earlier
                    // look-up gave an address
};

// The IPv4 address (host byte order) of a host. A dotted numeric address is
// parsed here and never reaches any name service. A name is looked up
// through the Env on a worker thread (os/bounded_worker.h) and waited for
// up to timeout_ms. Every address a look-up gives is kept, also when it
// comes after its caller stopped waiting, and stands in for the host when a
// later look-up fails or runs out of time (kLastGood). While a look-up that
// ran out of time still runs, a further name starts no other and answers at
// once, so a name server that never answers holds one thread, never more.
// Never raises. One thread at a time.
Resolution ResolveHostWithin(const std::string& host, uint32_t timeout_ms, uint32_t* address);

// Whether a look-up's result gives an address to send to: true for
// kResolved and kLastGood, false for kNoAnswerInTime (the datagram is
// dropped). Raises ESocketError for kUnknown, naming host.
bool AddressToSendTo(Resolution resolution, const std::string& host);

// Blocks until no look-up runs.
void WaitForLookUpsForTesting();

// Waits until no look-up runs, then forgets every address kept.
void ForgetLastGoodAddressesForTesting();

// Sends one UDP datagram to host:port over IPv4 from a fresh socket, opened
// and closed by this call; the host (a name or a dotted address) is resolved
// afresh with ResolveHostWithin and kResolveTimeoutMs (its last good
// address serves when the look-up fails or runs late). True when sent;
// false, with nothing sent, when a name got no answer in time and has no
// last good address. Raises ESocketError when the host has no address or
// the send is refused; delivery is not confirmed.
bool SendUdpDatagram(const std::string& host, uint16_t port, std::string_view payload);

}  // namespace kelvra

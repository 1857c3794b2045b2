#pragma once

#include <cstdint>
#include <string>

namespace kelvra {

// Sends one syslog datagram to UDP port 514 of GlobalSettings.Log.SyslogHost:
// "<priority>MMM DD YYYY HH:MM:SS: %AppName: text", priority being
// severity + 8 x facility. Does nothing when no host is set. A host name
// that gets no answer within kResolveTimeoutMs (os/udp_client.h) drops the
// datagram silently. Raises ESocketError when the host has no address or
// the send is refused.
void SendSyslog(const std::string& text, int32_t severity, int32_t facility);

// The payload that SendSyslog sends at the moment now.
std::string SyslogPayload(const std::string& text, int32_t severity, int32_t facility, double now);

// Marks a run of datagrams that belong together, such as those of one check
// pass. While an object lives, SendSyslog looks the host up at most once:
// the first datagram's look-up (an address, none, or no answer in time)
// serves every later one for the same host; and all datagrams leave through
// one socket, opened at the first send and closed when the object goes.
// Outside a batch every datagram resolves and opens a socket of its own.
// A batch covers the thread that made it, no other; batches may nest, the
// outermost counts.
class SyslogBatch {
 public:
  SyslogBatch();
  ~SyslogBatch();
  SyslogBatch(const SyslogBatch&) = delete;
  SyslogBatch& operator=(const SyslogBatch&) = delete;
};

}  // namespace kelvra

#pragma once

#include <cstdint>
#include <string>

#include "identity/global_settings.h"

namespace kelvra {

// Sends one syslog datagram to UDP port 514 of log.SyslogHost:
// "<priority>MMM DD YYYY HH:MM:SS: %AppName: text", priority being
// severity + 8 x facility. Does nothing when no host is set. A host name
// is looked up with ResolveHostWithin and kResolveTimeoutMs
// (os/udp_client.h): when that look-up fails or gets no answer in time, the
// last address a look-up of the host gave is used. Without one, a look-up
// that got no answer in time drops the datagram silently, one that failed
// raises ESocketError; either way event 30020 says so, at most once a day
// per host, in log's CSV file only (it has nowhere to go as a datagram).
// Raises ESocketError when the send is refused.
void SendSyslog(tLog& log, const std::string& text, int32_t severity, int32_t facility);

// The payload that SendSyslog sends at the moment now for a log tagged
// app_name.
std::string SyslogPayload(const std::string& app_name, const std::string& text, int32_t severity,
                          int32_t facility, double now);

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

// Forgets the host addresses kept.
void ResetSyslogSenderForTesting();

}  // namespace kelvra

/*
 * Builds syslog datagrams and sends them over UDP, either one at a time or inside a per-thread
 * batch. SyslogBatch's constructor and destructor count nesting depth on a thread-local Batch.
 * While that depth is above zero, SendSyslog routes through SendInBatch, which keeps the host
 * look-up and one socket. The outermost destructor clears both.
 */
#include "support/syslog_sender.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/errors.h"
#include "os/env.h"
#include "os/udp_client.h"
#include "support/global_settings.h"
#include "support/text_helpers.h"

namespace kelvra {
namespace {

constexpr uint16_t kSyslogPort = 514;

// What the open batch knows: the look-up's outcome and the socket.
struct Batch {
  int depth = 0;
  bool looked_up = false;
  std::string host;
  Resolution resolution = Resolution::kUnknown;
  uint32_t address = 0;
  std::unique_ptr<DatagramSocket> socket;
};

// Each thread has its own, so a batch covers only the thread that opened
// it: a line logged elsewhere meanwhile goes out on its own.
Batch& CurrentBatch() {
  thread_local Batch batch;
  return batch;
}

void SendInBatch(Batch& batch, const std::string& host, const std::string& payload) {
  // A change of host during a batch forces a new look-up, so a kept outcome only serves the host
  // it was made for.
  if (!batch.looked_up || batch.host != host) {
    batch.resolution = ResolveHostWithin(host, kResolveTimeoutMs, &batch.address);
    batch.host = host;
    batch.looked_up = true;
  }
  switch (batch.resolution) {
    case Resolution::kResolved:
      break;
    case Resolution::kUnknown:
      throw ESocketError("Cannot resolve host '" + host + "'");
    // The timeout outcome stays kept, so later sends in the same batch drop at once instead of
    // waiting again.
    case Resolution::kNoAnswerInTime:
      return;
  }
  if (!batch.socket) {
    batch.socket = GetEnv()->OpenDatagramSocket();
    if (!batch.socket) {
      // errno is read immediately, before building the message can overwrite it.
      const int err = errno;
      throw ESocketError("Cannot open a socket for '" + host + "': " + std::strerror(err));
    }
  }
  if (!batch.socket->SendTo(batch.address, kSyslogPort, payload)) {
    const int err = errno;
    throw ESocketError("Cannot send to '" + host + "': " + std::strerror(err));
  }
}

}  // namespace

// Example: severity 3 and facility 1 give priority 3 + 8 = 11, so the payload starts "<11>"
// followed by the date.
std::string SyslogPayload(const std::string& text, int32_t severity, int32_t facility, double now) {
  // 32-bit arithmetic without a range test, wrapping like the platform's.
  const int32_t priority =
      static_cast<int32_t>(static_cast<uint32_t>(severity) + 8u * static_cast<uint32_t>(facility));
  std::string payload;
  payload.reserve(64 + text.size());
  payload += '<';
  payload += std::to_string(priority);
  payload += '>';
  payload += FormatDateTime("MMM DD YYYY HH:MM:SS", now);
  payload += ": %";
  payload += GlobalSettings.Log.AppName;
  payload += ": ";
  payload += text;
  return payload;
}

void SendSyslog(const std::string& text, int32_t severity, int32_t facility) {
  const std::string host = GlobalSettings.Log.SyslogHost;
  if (host.empty()) return;
  const std::string payload = SyslogPayload(text, severity, facility, GetEnv()->Now());
  Batch& batch = CurrentBatch();
  if (batch.depth > 0) {
    SendInBatch(batch, host, payload);
  } else {
    SendUdpDatagram(host, kSyslogPort, payload);
  }
}

SyslogBatch::SyslogBatch() { ++CurrentBatch().depth; }

SyslogBatch::~SyslogBatch() {
  Batch& batch = CurrentBatch();
  // Only the outermost destructor resets. Clearing looked_up makes the next batch resolve afresh.
  if (--batch.depth > 0) return;
  batch.looked_up = false;
  batch.host.clear();
  batch.socket.reset();
}

}  // namespace kelvra

#include "report/syslog_sender.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/errors.h"
#include "identity/global_settings.h"
#include "os/env.h"
#include "os/udp_client.h"
#include "report/event_codes.h"
#include "report/event_log.h"
#include "text/text_helpers.h"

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

// Set while this thread logs 30020: that line has no address to go to, and
// looking the host up again for it could double the pass's wait.
thread_local bool gReportingUnresolved = false;

// Guards the logs' record of their last 30020 event: a log may be written
// from more than one thread.
std::mutex& UnresolvedReportMutex() {
  static auto* mutex = new std::mutex;  // used until exit
  return *mutex;
}

// Logs 30020 for host in log unless it was logged there for it today.
void ReportUnresolved(tLog& log, const std::string& host, Resolution resolution) {
  const int64_t today = DayNumber(GetEnv()->Now());
  {
    std::lock_guard<std::mutex> lock(UnresolvedReportMutex());
    if (log.UnresolvedDay == today && log.UnresolvedHost == host) return;
    log.UnresolvedDay = today;
    log.UnresolvedHost = host;
  }
  const std::string why =
      resolution == Resolution::kUnknown
          ? "the name service knows no address for it"
          : "no answer within " + std::to_string(kResolveTimeoutMs / 1000) + " s";
  gReportingUnresolved = true;
  LogEvent(log, kCodeSyslogHostUnresolved,
           "[Function=tessix.SendSyslog][Host=" + CleanText(host) + "][Error=" + why +
               "][Note=Its datagrams are dropped until a look-up gives an address]");
  gReportingUnresolved = false;
}

// Looks the host up; when that gives no address at all, logs 30020 (once a
// day).
Resolution Resolve(tLog& log, const std::string& host, uint32_t* address) {
  const Resolution resolution = ResolveHostWithin(host, kResolveTimeoutMs, address);
  if (resolution == Resolution::kUnknown || resolution == Resolution::kNoAnswerInTime)
    ReportUnresolved(log, host, resolution);
  return resolution;
}

void SendInBatch(tLog& log, Batch& batch, const std::string& host, const std::string& payload) {
  if (!batch.looked_up || batch.host != host) {
    batch.resolution = Resolve(log, host, &batch.address);
    batch.host = host;
    batch.looked_up = true;
  }
  if (!AddressToSendTo(batch.resolution, host)) return;
  if (!batch.socket) {
    batch.socket = GetEnv()->OpenDatagramSocket();
    if (!batch.socket) {
      const int err = errno;
      throw ESocketError("Cannot open a socket for '" + CleanText(host) +
                         "': " + std::strerror(err));
    }
  }
  if (!batch.socket->SendTo(batch.address, kSyslogPort, payload)) {
    const int err = errno;
    throw ESocketError("Cannot send to '" + CleanText(host) + "': " + std::strerror(err));
  }
}

}  // namespace

std::string SyslogPayload(const std::string& app_name, const std::string& text, int32_t severity,
                          int32_t facility, double now) {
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
  payload += app_name;
  payload += ": ";
  payload += text;
  return payload;
}

void SendSyslog(tLog& log, const std::string& text, int32_t severity, int32_t facility) {
  const std::string host = log.SyslogHost;
  if (host.empty() || gReportingUnresolved) return;
  const std::string payload = SyslogPayload(log.AppName, text, severity, facility, GetEnv()->Now());
  Batch& batch = CurrentBatch();
  if (batch.depth > 0) {
    SendInBatch(log, batch, host, payload);
    return;
  }
  uint32_t address = 0;
  if (!AddressToSendTo(Resolve(log, host, &address), host)) return;
  if (!GetEnv()->SendDatagram(address, kSyslogPort, payload)) {
    const int err = errno;
    throw ESocketError("Cannot send to '" + CleanText(host) + "': " + std::strerror(err));
  }
}

void ResetSyslogSenderForTesting() { ForgetLastGoodAddressesForTesting(); }

SyslogBatch::SyslogBatch() { ++CurrentBatch().depth; }

SyslogBatch::~SyslogBatch() {
  Batch& batch = CurrentBatch();
  if (--batch.depth > 0) return;
  batch.looked_up = false;
  batch.host.clear();
  batch.socket.reset();
}

}  // namespace kelvra

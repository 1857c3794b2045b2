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

// The host and day of the last 30020 event.
struct UnresolvedReport {
  std::mutex mutex;
  std::string host;
  int64_t day = 0;
};

UnresolvedReport& LastUnresolvedReport() {
  static auto* report = new UnresolvedReport;  // used until exit
  return *report;
}

// Logs 30020 for host unless it was logged for it today.
void ReportUnresolved(const std::string& host, Resolution resolution) {
  const int64_t today = DayNumber(GetEnv()->Now());
  UnresolvedReport& last = LastUnresolvedReport();
  {
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.day == today && last.host == host) return;
    last.day = today;
    last.host = host;
  }
  const std::string why =
      resolution == Resolution::kUnknown
          ? "the name service knows no address for it"
          : "no answer within " + std::to_string(kResolveTimeoutMs / 1000) + " s";
  gReportingUnresolved = true;
  LogEvent(kCodeSyslogHostUnresolved,
           "[Function=tessix.SendSyslog][Host=" + CleanText(host) + "][Error=" + why +
               "][Note=Its datagrams are dropped until a look-up gives an address]");
  gReportingUnresolved = false;
}

// Looks the host up; when that gives no address at all, logs 30020 (once a
// day).
Resolution Resolve(const std::string& host, uint32_t* address) {
  const Resolution resolution = ResolveHostWithin(host, kResolveTimeoutMs, address);
  if (resolution == Resolution::kUnknown || resolution == Resolution::kNoAnswerInTime)
    ReportUnresolved(host, resolution);
  return resolution;
}

void SendInBatch(Batch& batch, const std::string& host, const std::string& payload) {
  if (!batch.looked_up || batch.host != host) {
    batch.resolution = Resolve(host, &batch.address);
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
  if (host.empty() || gReportingUnresolved) return;
  const std::string payload = SyslogPayload(text, severity, facility, GetEnv()->Now());
  Batch& batch = CurrentBatch();
  if (batch.depth > 0) {
    SendInBatch(batch, host, payload);
    return;
  }
  uint32_t address = 0;
  if (!AddressToSendTo(Resolve(host, &address), host)) return;
  if (!GetEnv()->SendDatagram(address, kSyslogPort, payload)) {
    const int err = errno;
    throw ESocketError("Cannot send to '" + CleanText(host) + "': " + std::strerror(err));
  }
}

void ResetSyslogSenderForTesting() {
  ForgetLastGoodAddressesForTesting();
  UnresolvedReport& last = LastUnresolvedReport();
  std::lock_guard<std::mutex> lock(last.mutex);
  last.host.clear();
  last.day = 0;
}

SyslogBatch::SyslogBatch() { ++CurrentBatch().depth; }

SyslogBatch::~SyslogBatch() {
  Batch& batch = CurrentBatch();
  if (--batch.depth > 0) return;
  batch.looked_up = false;
  batch.host.clear();
  batch.socket.reset();
}

}  // namespace kelvra

/*
 * Checks how log messages become syslog datagrams: the exact text SyslogPayload builds, a real UDP
 * datagram reaching a local receiver, and how LogEntry, the daily CSV file and send failures work
 * together. Every test runs on the KelvraTest fake clock, fixed at 18 April 2017 15:38:02, with
 * the application tag set to WOLTRAX. A test that needs a listener calls Listen first and is
 * skipped when port 514 cannot be bound. Receive returns only the next datagram, so a test proves
 * nothing was sent by getting a later marker first.
 */
#include "support/syslog_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/errors.h"
#include "support/event_log.h"
#include "support/global_settings.h"
#include "tests/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;

// A syslog receiver on 127.0.0.2, UDP port 514.
class SyslogReceiver {
 public:
  SyslogReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      error_ = std::string("socket: ") + std::strerror(errno);
      return;
    }
    // Binding UDP port 514 can be refused, for example without the privilege ports below 1024
    // need. The reason is kept in error_, and tests that need the receiver skip.
    if (!testing_support::BindUdpWithRetry(fd_, "127.0.0.2", 514, &error_)) return;
    // Only a guard against a test that would otherwise hang.
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~SyslogReceiver() {
    if (fd_ >= 0) ::close(fd_);
  }
  SyslogReceiver(const SyslogReceiver&) = delete;
  SyslogReceiver& operator=(const SyslogReceiver&) = delete;

  // Empty when the socket is ready; else why it is not.
  const std::string& error() const { return error_; }

  // The next datagram's payload; "(nothing)" when none came.
  std::string Receive() {
    // This is larger than any UDP payload over IPv4, which holds at most 65,507 bytes, so a read
    // never cuts a datagram short.
    char buffer[70000];
    // recv fails once the 10 s receive timeout passes with no datagram, and Receive turns that
    // into the "(nothing)" marker.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n < 0 ? "(nothing)" : std::string(buffer, static_cast<size_t>(n));
  }

 private:
  int fd_ = -1;
  std::string error_;
};

class SyslogTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    GlobalSettings.Log.AppName = "WOLTRAX";
    GlobalSettings.Log.BaseName = "WOLTRAX";
    GlobalSettings.Log.Level = 9;
    GlobalSettings.Log.LastDay = 42843;  // 18 April 2017, the fake clock's day
  }

  // Binds the receiver and points the log at it; false (test skipped) when
  // the port cannot be had.
  bool Listen() {
    // The receiver is built only here, so tests that never listen do not bind the port.
    receiver_.emplace();
    if (!receiver_->error().empty()) return false;
    GlobalSettings.Log.SyslogHost = "127.0.0.2";
    return true;
  }

  void Log(int32_t code, const std::string& message) {
    tLogRec rec;
    rec.Code = code;
    rec.Message = message;
    std::string name;
    // The name that LogEntry fills in is not used by these tests.
    LogEntry(rec, name);
  }

  std::optional<SyslogReceiver> receiver_;
};

TEST_F(SyslogTest, PayloadByteForByte) {
  struct Case {
    const char* app_name;
    int32_t severity;
    int32_t facility;
    CivilDateTime when;
    const char* payload;
  };
  // The priority in angle brackets is facility times 8 plus severity, with no clamping. Facility
  // 16 with severity 3 gives <131>, severity 9 gives <137>, severity -1 gives <127>, and 0 with 0
  // gives <0>. Milliseconds are dropped, not rounded: 15:04:09.999 shows as 15:04:09. The tag is
  // used as set, even when empty or holding spaces.
  const Case cases[] = {
      {"WOLTRAX", 3, 16, {2017, 4, 18, 15, 38, 2, 0}, "<131>Apr 18 2017 15:38:02: %WOLTRAX: text"},
      {"WOLTRAX", 5, 16, {2017, 4, 18, 15, 38, 2, 0}, "<133>Apr 18 2017 15:38:02: %WOLTRAX: text"},
      {"WOLTRAX", 8, 16, {2017, 4, 18, 15, 38, 2, 0}, "<136>Apr 18 2017 15:38:02: %WOLTRAX: text"},
      {"WOLTRAX", 9, 16, {2017, 4, 18, 15, 38, 2, 0}, "<137>Apr 18 2017 15:38:02: %WOLTRAX: text"},
      {"WOLTRAX", 0, 0, {2017, 4, 18, 15, 38, 2, 0}, "<0>Apr 18 2017 15:38:02: %WOLTRAX: text"},
      {"WOLTRAX", 7, 16, {2017, 1, 8, 15, 4, 9, 999}, "<135>Jan 08 2017 15:04:09: %WOLTRAX: text"},
      {"WOLTRAX", 6, 16, {2017, 12, 31, 0, 0, 0, 0}, "<134>Dec 31 2017 00:00:00: %WOLTRAX: text"},
      {"", 6, 16, {2017, 4, 18, 15, 38, 2, 0}, "<134>Apr 18 2017 15:38:02: %: text"},
      {"A LONG APPLICATION TAG",
       6,
       16,
       {2017, 4, 18, 15, 38, 2, 0},
       "<134>Apr 18 2017 15:38:02: %A LONG APPLICATION TAG: text"},
      {"WOLTRAX", -1, 16, {2017, 4, 18, 15, 38, 2, 0}, "<127>Apr 18 2017 15:38:02: %WOLTRAX: text"},
  };
  for (const Case& c : cases) {
    GlobalSettings.Log.AppName = c.app_name;
    // AppName is read at each call, so setting it per case changes the tag in the payload.
    EXPECT_EQ(SyslogPayload("text", c.severity, c.facility, EncodeDateTime(c.when)), c.payload);
  }
}

TEST_F(SyslogTest, SendsOneDatagramToPort514) {
  if (!Listen()) GTEST_SKIP() << receiver_->error();
  SendSyslog("30000: [Function=tessix.SetServiceRegistry][Version=1.0.0.1]", 3, 16);
  EXPECT_EQ(receiver_->Receive(),
            "<131>Apr 18 2017 15:38:02: %WOLTRAX: 30000: "
            "[Function=tessix.SetServiceRegistry][Version=1.0.0.1]");
}

TEST_F(SyslogTest, EmptyHostSendsNothing) {
  if (!Listen()) GTEST_SKIP() << receiver_->error();
  // With no host, neither SendSyslog nor LogEntry sends anything. Receiving the marker first
  // proves both stayed silent.
  GlobalSettings.Log.SyslogHost.clear();
  EXPECT_NO_THROW(SendSyslog("unsent", 3, 16));
  Log(30000, "unsent either");
  GlobalSettings.Log.SyslogHost = "127.0.0.2";
  SendSyslog("marker", 3, 16);
  EXPECT_EQ(receiver_->Receive(), "<131>Apr 18 2017 15:38:02: %WOLTRAX: marker");
}

TEST_F(SyslogTest, LogEntrySendsTheRecordedEventsWithQuotesReplaced) {
  if (!Listen()) GTEST_SKIP() << receiver_->error();
  // At level 5, code 50001 is recorded but 71000 is not, and a dropped event sends no datagram:
  // the first datagram received is 50001's. Double quotes become single quotes while % passes
  // through. Code 50001 gives severity 5 (<133>), and code -5 gives severity 0 (<128>) with the
  // code shown as -00005.
  GlobalSettings.Log.Level = 5;
  Log(71000, "not recorded, not sent");
  Log(50001, "At \"C\": 42%");
  EXPECT_EQ(receiver_->Receive(), "<133>Apr 18 2017 15:38:02: %WOLTRAX: 50001: At 'C': 42%");
  Log(-5, "negative");
  EXPECT_EQ(receiver_->Receive(), "<128>Apr 18 2017 15:38:02: %WOLTRAX: -00005: negative");
}

TEST_F(SyslogTest, DatagramGoesOutEvenWhenTheLineIsDropped) {
  if (!Listen()) GTEST_SKIP() << receiver_->error();
  // Busy makes LogEntry skip the CSV line, yet the datagram still goes out.
  GlobalSettings.Log.Busy = true;
  Log(50001, "busy");
  EXPECT_EQ(receiver_->Receive(), "<133>Apr 18 2017 15:38:02: %WOLTRAX: 50001: busy");
  EXPECT_FALSE(ProgramFileExists("WOLTRAX-20170418.CSV"));
}

TEST_F(SyslogTest, UnresolvableHostRaisesAndTheLogAbsorbsIt) {
  // The .invalid top-level domain never resolves, so the lookup fails without any listener.
  GlobalSettings.Log.SyslogHost = "no-such-host.invalid";
  EXPECT_THROW(SendSyslog("x", 3, 16), ESocketError);

  // LogEntry absorbs the send failure and still writes the CSV line, and the test expects
  // ErrorCount to be back at 0 afterwards. The tag field in the line is padded to ten characters.
  GlobalSettings.Log.ErrorCount = 4;
  EXPECT_NO_THROW(Log(50001, "still written"));
  EXPECT_EQ(GlobalSettings.Log.ErrorCount, 0);
  EXPECT_EQ(ReadProgramFile("WOLTRAX-20170418.CSV"),
            "15:38:02,\"[15:38:02.000]\",\"WOLTRAX   \",50001,\"still written\"\r\n");
}

// However long a message, the CSV line and the datagram stay near 2 KB.
TEST_F(SyslogTest, LongMessagesAreCutInLineAndDatagramAlike) {
  if (!Listen()) GTEST_SKIP() << receiver_->error();
  const char kHead[] = "<131>Apr 18 2017 15:38:02: %WOLTRAX: 30010: ";
  const char kLineHead[] = "15:38:02,\"[15:38:02.000]\",\"WOLTRAX   \",30010,\"";
  struct Case {
    size_t size;
    size_t kept;  // bytes of the message kept; "..." follows when cut
  };
  // A 2048-byte message fits whole. A 2049-byte one keeps 2045 bytes plus "...", so the shown text
  // is again 2048 bytes, and 100 MiB is cut to the same size.
  const Case cases[] = {{2048, 2048}, {2049, 2045}, {100 << 20, 2045}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Each case starts without a CSV file, so the file holds only that case's line.
    std::remove(ProgramPath("WOLTRAX-20170418.CSV").c_str());
    std::string message(c.size, 'm');
    // The 'A' marks the start, so a cut taken from the wrong end would show.
    message[0] = 'A';
    Log(30010, message);
    const std::string shown = message.substr(0, c.kept) + (c.kept < c.size ? "..." : "");
    EXPECT_EQ(receiver_->Receive(), kHead + shown);
    EXPECT_EQ(ReadProgramFile("WOLTRAX-20170418.CSV"), kLineHead + shown + "\"\r\n");
  }
}

TEST_F(SyslogTest, OversizedDatagramRaises) {
  // No receiver is needed: 70,000 bytes exceed the largest UDP payload over IPv4, so the send
  // itself fails and raises.
  GlobalSettings.Log.SyslogHost = "127.0.0.2";
  EXPECT_THROW(SendSyslog(std::string(70000, 'x'), 3, 16), ESocketError);
}

}  // namespace
}  // namespace kelvra

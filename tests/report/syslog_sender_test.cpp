#include "report/syslog_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "common/errors.h"
#include "identity/global_settings.h"
#include "os/udp_client.h"
#include "report/event_log.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/test_support.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;

// The log as the service sets it up, pointed at a syslog host on
// 127.0.0.2; datagrams are captured by the environment, not sent.
class SyslogTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    SetEnvForTesting(&net_);
    event_log().AppName = "WOLTRAX";
    event_log().BaseName = "WOLTRAX";
    event_log().Level = 9;
    event_log().LastDay = 42843;  // 18 April 2017, the fake clock's day
    event_log().SyslogHost = "127.0.0.2";
  }

  void Log(int32_t code, const std::string& message) {
    tLogRec rec;
    rec.Code = code;
    rec.Message = message;
    std::string name;
    LogEntry(event_log(), rec, name);
  }

  std::vector<std::string> Sent() const { return net_.SentPayloads(); }

  FaultInjectionEnv net_{&env_};
};

TEST_F(SyslogTest, PayloadByteForByte) {
  struct Case {
    const char* app_name;
    int32_t severity;
    int32_t facility;
    CivilDateTime when;
    const char* payload;
  };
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
    EXPECT_EQ(SyslogPayload(c.app_name, "text", c.severity, c.facility, EncodeDateTime(c.when)),
              c.payload);
  }
}

TEST_F(SyslogTest, SendsOneDatagramToPort514) {
  SendSyslog(event_log(), "30000: [Function=tessix.SetServiceRegistry][Version=1.0.0.1]", 3, 16);
  const auto sent = net_.SentDatagrams();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].address, 0x7F000002u);
  EXPECT_EQ(sent[0].port, 514);
  EXPECT_EQ(sent[0].payload,
            "<131>Apr 18 2017 15:38:02: %WOLTRAX: 30000: "
            "[Function=tessix.SetServiceRegistry][Version=1.0.0.1]");
}

TEST_F(SyslogTest, EmptyHostSendsNothing) {
  event_log().SyslogHost.clear();
  EXPECT_NO_THROW(SendSyslog(event_log(), "unsent", 3, 16));
  Log(30000, "unsent either");
  EXPECT_TRUE(Sent().empty());
  EXPECT_NE(ReadProgramFile("WOLTRAX-20170418.CSV"), "");
}

TEST_F(SyslogTest, LogEntrySendsTheRecordedEventsWithQuotesReplaced) {
  event_log().Level = 5;
  Log(71000, "not recorded, not sent");
  Log(50001, "At \"C\": 42%");
  Log(-5, "negative");
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{"<133>Apr 18 2017 15:38:02: %WOLTRAX: 50001: At 'C': 42%",
                                      "<128>Apr 18 2017 15:38:02: %WOLTRAX: -00005: negative"}));
}

TEST_F(SyslogTest, DatagramGoesOutEvenWhenTheLineIsDropped) {
  event_log().Busy = true;
  Log(50001, "busy");
  EXPECT_EQ(Sent(), std::vector<std::string>{"<133>Apr 18 2017 15:38:02: %WOLTRAX: 50001: busy"});
  EXPECT_FALSE(ProgramFileExists("WOLTRAX-20170418.CSV"));
}

TEST_F(SyslogTest, UnresolvableHostOrRefusedSendRaisesAndTheLogAbsorbsIt) {
  const struct {
    const char* what;
    const char* host;  // a name reaches the resolver, a dotted address never does
    bool fail_resolve;
    bool fail_send;
  } kCases[] = {
      {"host cannot be resolved", "localhost", true, false},
      {"send refused", "127.0.0.2", false, true},
  };
  for (const auto& c : kCases) {
    net_.ClearFaults();
    event_log().SyslogHost = c.host;
    if (c.fail_resolve) net_.FailResolves(2);
    if (c.fail_send) net_.FailSends(2);
    EXPECT_THROW(SendSyslog(event_log(), "x", 3, 16), ESocketError) << c.what;

    env_.DeleteFile("WOLTRAX-20170418.CSV");
    event_log().ErrorCount = 4;
    EXPECT_NO_THROW(Log(50001, "still written")) << c.what;
    EXPECT_EQ(event_log().ErrorCount, 0) << c.what;
    EXPECT_EQ(ReadProgramFile("WOLTRAX-20170418.CSV"),
              "15:38:02,\"[15:38:02.000]\",\"WOLTRAX   \",50001,\"still written\"\r\n")
        << c.what;
    EXPECT_TRUE(Sent().empty()) << c.what;
  }
}

// However long a message, the CSV line and the datagram stay near 2 KB.
TEST_F(SyslogTest, LongMessagesAreCutInLineAndDatagramAlike) {
  const char kHead[] = "<131>Apr 18 2017 15:38:02: %WOLTRAX: 30010: ";
  const char kLineHead[] = "15:38:02,\"[15:38:02.000]\",\"WOLTRAX   \",30010,\"";
  struct Case {
    size_t size;
    size_t kept;  // bytes of the message kept; "..." follows when cut
  };
  const Case cases[] = {{2048, 2048}, {2049, 2045}, {100 << 20, 2045}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::remove(ProgramPath("WOLTRAX-20170418.CSV").c_str());
    net_.ClearSentDatagrams();
    std::string message(c.size, 'm');
    message[0] = 'A';
    Log(30010, message);
    const std::string shown = message.substr(0, c.kept) + (c.kept < c.size ? "..." : "");
    EXPECT_EQ(Sent(), std::vector<std::string>{kHead + shown});
    EXPECT_EQ(ReadProgramFile("WOLTRAX-20170418.CSV"), kLineHead + shown + "\"\r\n");
  }
}

TEST_F(SyslogTest, DottedAddressNeverAsksTheResolver) {
  net_.HangResolver();  // a look-up would time out and drop the datagram
  const TDateTime before = env_.now;
  SendSyslog(event_log(), "x", 3, 16);
  {
    const SyslogBatch batch;
    Log(30000, "in a batch");
  }
  EXPECT_EQ(net_.ResolveCalls(), 0);
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_EQ(env_.now, before);
}

TEST_F(SyslogTest, BatchResolvesOnceAndSendsThroughOneSocket) {
  event_log().SyslogHost = "localhost";
  Log(71000, "before");
  {
    const SyslogBatch batch;
    Log(70000, "first");
    Log(50001, "second");
    {
      const SyslogBatch nested;
      Log(70000, "third");
    }
    Log(70000, "fourth");
  }
  Log(71003, "after");

  const auto sent = net_.SentDatagrams();
  ASSERT_EQ(sent.size(), 6u);
  const int expected_socket[] = {0, 1, 1, 1, 1, 0};  // 0: a socket of its own
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].socket, expected_socket[i]) << sent[i].payload;
    EXPECT_EQ(sent[i].address, 0x7F000001u) << sent[i].payload;
    EXPECT_EQ(sent[i].port, 514) << sent[i].payload;
  }
  EXPECT_EQ(net_.SocketsOpened(), 1);
  EXPECT_EQ(net_.ResolveCalls(), 3);  // before, the batch once, after
}

// A name server that never answers, and no address known from before: each
// batch waits at most once, for the look-up's time limit; its datagrams are
// dropped, its lines written, 30020 says so once, and no second look-up
// starts while the first hangs.
TEST_F(SyslogTest, ResolverThatNeverAnswersDropsDatagramsButNotLines) {
  event_log().SyslogHost = "localhost";
  net_.HangResolver();
  const TDateTime start = env_.now;
  const std::vector<std::string> codes = {"70000", "50001", "70000"};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    env_.DeleteFile("WOLTRAX-20170418.CSV");
    const TDateTime before = env_.now;
    {
      const SyslogBatch batch;
      for (const std::string& code : codes) Log(std::stoi(code), "line");
    }
    // The first pass waits the limit once; the next finds the look-up still
    // hung and does not wait at all.
    const double waited_ms = (env_.now - before) * kMsPerDay;
    EXPECT_NEAR(waited_ms, pass == 0 ? kResolveTimeoutMs : 0, 1e-3);
    std::vector<std::string> expected = codes;
    if (pass == 0) expected.insert(expected.begin(), "30020");
    const auto lines = testing_support::ParseCsvLog(ReadProgramFile("WOLTRAX-20170418.CSV"));
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i].code, expected[i]);
    EXPECT_EQ(event_log().ErrorCount, 0);
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(net_.ResolveCalls(), 1);
  // A line outside a batch is bounded the same way and drops its datagram.
  Log(71003, "outside");
  EXPECT_TRUE(Sent().empty());

  net_.ReleaseResolver();
  WaitForLookUpsForTesting();
  const TDateTime before = env_.now;
  {
    const SyslogBatch batch;
    Log(70000, "answered again");
  }
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(env_.now, before);
  EXPECT_NEAR((env_.now - start) * kMsPerDay, kResolveTimeoutMs, 1e-3);
}

// A name server that answers with the address set in `answer`, or fails,
// or hangs, as the test says. The host is "localhost", so that the lookup
// it stands in front of never leaves the machine's hosts file.
class NameServerEnv : public FaultInjectionEnv {
 public:
  using FaultInjectionEnv::FaultInjectionEnv;
  bool ResolveHostIPv4(const std::string& host, uint32_t* address) override {
    if (!FaultInjectionEnv::ResolveHostIPv4(host, address)) return false;
    *address = answer;
    return true;
  }
  std::atomic<uint32_t> answer{0x0A000001u};
};

class SlowNameServerTest : public SyslogTest {
 protected:
  void SetUp() override {
    SyslogTest::SetUp();
    SetEnvForTesting(&dns_);
    event_log().SyslogHost = "localhost";
  }
  void TearDown() override {
    dns_.ReleaseResolver();
    WaitForLookUpsForTesting();
    SyslogTest::TearDown();
  }

  // Logs one pass's two lines in a batch; answers how long it waited (ms)
  // and the addresses its datagrams went to.
  double Pass(std::vector<uint32_t>* addresses) {
    dns_.ClearSentDatagrams();
    const TDateTime before = env_.now;
    {
      const SyslogBatch batch;
      Log(70000, "start");
      Log(50001, "status");
    }
    addresses->clear();
    for (const auto& datagram : dns_.SentDatagrams()) addresses->push_back(datagram.address);
    return (env_.now - before) * kMsPerDay;
  }

  // The 30020 lines of today's log.
  std::vector<std::string> Unresolved() const {
    std::vector<std::string> found;
    for (const auto& line : testing_support::ParseCsvLog(ReadProgramFile(Csv())))
      if (line.code == "30020") found.push_back(line.message);
    return found;
  }
  std::string Csv() const { return "WOLTRAX-" + FormatDateTime("yyyymmdd", env_.now) + ".CSV"; }

  NameServerEnv dns_{&env_};
};

// The last good address stands in while the name server is slow, fails, or
// hangs; an answer that comes after the pass stopped waiting is kept and
// used by the next pass; no pass waits longer than the look-up's limit.
TEST_F(SlowNameServerTest, LastGoodAddressServesWhileTheNameServerIsSlow) {
  constexpr uint32_t kFirst = 0x0A000001u;
  constexpr uint32_t kLate = 0x0A000002u;
  constexpr uint32_t kFresh = 0x0A000003u;
  std::vector<uint32_t> sent;

  EXPECT_NEAR(Pass(&sent), 0, 1e-3);  // answered in time
  EXPECT_EQ(sent, (std::vector<uint32_t>{kFirst, kFirst}));

  // The answer comes late: this pass sends to the address known before.
  dns_.answer = kLate;
  dns_.HangResolver();
  EXPECT_NEAR(Pass(&sent), kResolveTimeoutMs, 1e-3);
  EXPECT_EQ(sent, (std::vector<uint32_t>{kFirst, kFirst}));
  // Still no answer: the look-up goes on, the pass does not wait again.
  EXPECT_NEAR(Pass(&sent), 0, 1e-3);
  EXPECT_EQ(sent, (std::vector<uint32_t>{kFirst, kFirst}));
  EXPECT_EQ(dns_.ResolveCalls(), 2);

  // The late answer arrives between passes and serves the next one, whose
  // own look-up runs late again.
  dns_.ReleaseResolver();
  WaitForLookUpsForTesting();
  dns_.answer = kFresh;
  dns_.HangResolver();
  EXPECT_NEAR(Pass(&sent), kResolveTimeoutMs, 1e-3);
  EXPECT_EQ(sent, (std::vector<uint32_t>{kLate, kLate}));

  dns_.ReleaseResolver();
  WaitForLookUpsForTesting();
  // A failed look-up does not forget the address either.
  dns_.FailResolves(1);
  EXPECT_NEAR(Pass(&sent), 0, 1e-3);
  EXPECT_EQ(sent, (std::vector<uint32_t>{kFresh, kFresh}));
  // Outside a batch the same holds for every line.
  dns_.ClearSentDatagrams();
  dns_.FailResolves(1);
  EXPECT_NO_THROW(SendSyslog(event_log(), "alone", 3, 16));
  ASSERT_EQ(dns_.SentDatagrams().size(), 1u);
  EXPECT_EQ(dns_.SentDatagrams()[0].address, kFresh);

  EXPECT_TRUE(Unresolved().empty());
  EXPECT_EQ(event_log().ErrorCount, 0);
}

// Without any address for the host, 30020 is logged once a day (in the CSV
// only: it has nowhere to go), whether the name server fails or hangs, and
// it costs the pass no second look-up.
TEST_F(SlowNameServerTest, HostWithoutAnyAddressIsReportedOnceADay) {
  const struct {
    const char* what;
    bool hang;
    const char* error;
  } kCases[] = {
      {"hangs", true, "no answer within 1 s"},
      {"fails", false, "the name service knows no address for it"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ResetSyslogSenderForTesting();
    event_log().UnresolvedHost.clear();
    event_log().UnresolvedDay = 0;
    const int calls_before = dns_.ResolveCalls();
    for (int day = 0; day < 2; ++day) {
      for (int pass = 0; pass < 2; ++pass) {
        // A hung look-up fails too once released, so that no late answer
        // gives the host an address.
        dns_.FailResolves(FaultInjectionEnv::kAlways);
        if (c.hang) dns_.HangResolver();
        std::vector<uint32_t> sent;
        EXPECT_NEAR(Pass(&sent), c.hang ? kResolveTimeoutMs : 0, 1e-3);
        EXPECT_TRUE(sent.empty());
        dns_.ReleaseResolver();
        WaitForLookUpsForTesting();
      }
      EXPECT_EQ(
          Unresolved(),
          std::vector<std::string>{std::string("[Function=tessix.SendSyslog][Host=localhost]"
                                               "[Error=") +
                                   c.error +
                                   "][Note=Its datagrams are dropped until a look-up gives an "
                                   "address]"})
          << "day " << day;
      env_.now += 1;
    }
    EXPECT_EQ(dns_.ResolveCalls() - calls_before, 4);
    EXPECT_EQ(event_log().ErrorCount, 0);
  }
}

// Each log keeps its own once-a-day memory: a second drive's log says that
// the same host has no address although the first one said it today.
TEST_F(SlowNameServerTest, EachLogReportsTheHostWithoutAnAddressItself) {
  dns_.FailResolves(FaultInjectionEnv::kAlways);
  std::vector<uint32_t> sent;
  Pass(&sent);
  Pass(&sent);
  EXPECT_EQ(Unresolved().size(), 1u);

  tLog other;
  other.AppName = "WOLTRAX";
  other.BaseName = "OTHER";
  other.Level = 9;
  other.LastDay = event_log().LastDay;
  other.SyslogHost = "localhost";
  for (int i = 0; i < 2; ++i) LogEvent(other, 50001, "other drive");
  int other_unresolved = 0;
  for (const auto& line : testing_support::ParseCsvLog(ReadProgramFile("OTHER-20170418.CSV")))
    if (line.code == "30020") ++other_unresolved;
  EXPECT_EQ(other_unresolved, 1);
  EXPECT_EQ(Unresolved().size(), 1u);
  EXPECT_TRUE(dns_.SentDatagrams().empty());
}

// The host comes from the settings file: its control characters reach
// neither the CSV line nor a datagram.
TEST_F(SlowNameServerTest, UnresolvedHostIsQuotedWithoutControlCharacters) {
  event_log().SyslogHost = "local\rhost\x1b]0;x\x07";
  dns_.FailResolves(FaultInjectionEnv::kAlways);
  std::vector<uint32_t> sent;
  Pass(&sent);
  EXPECT_EQ(Unresolved(),
            std::vector<std::string>{"[Function=tessix.SendSyslog][Host=local?host?]0;x?]"
                                     "[Error=the name service knows no address for it][Note=Its "
                                     "datagrams are dropped until a look-up gives an address]"});
}

}  // namespace
}  // namespace kelvra

/*
 * Exercises FaultInjectionEnv wrapped around the KelvraTest fixture's env_, which provides a fake
 * clock, a disk table and program files. The tests cover counted suffix-matched file faults, calls
 * parked until released, datagram recording with socket serials, and bounded waits that run out on
 * the fake clock.
 */
#include "tests/fault_injection_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "common/errors.h"
#include "tests/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using FaultInjectionEnvTest = testing_support::KelvraTest;

TEST_F(FaultInjectionEnvTest, FileFaultsCountDownAndMatchNameEndings) {
  FaultInjectionEnv env(&env_);
  env.FailAppends(2, "a.txt");
  EXPECT_FALSE(env.AppendToFile("a.txt", "1"));
  EXPECT_TRUE(env.AppendToFile("b.txt", "1"));  // another name is not touched
  // The full path ends with "a.txt", so the second and last failure applies to it.
  EXPECT_FALSE(env.AppendToFile(ProgramPath("a.txt"), "2"));
  EXPECT_TRUE(env.AppendToFile("a.txt", "3"));  // the two failures are used up
  EXPECT_EQ(ReadProgramFile("a.txt"), "3");

  // The ".XML" fault was added first and always throws. The unnamed one-shot fault catches only
  // the first other replace, so "r.txt" fails once and then succeeds.
  env.FailReplaces(FaultInjectionEnv::kAlways, ".XML", "disk full");
  env.FailReplaces(1);
  EXPECT_THROW(env.ReplaceFile("r.XML", "x"), EInOutError);
  EXPECT_FALSE(env.ReplaceFile("r.txt", "x"));
  EXPECT_TRUE(env.ReplaceFile("r.txt", "y"));
  EXPECT_THROW(env.ReplaceFile("r.XML", "x"), EInOutError);

  // A failed read must also clear the previous contents of the string.
  env.FailReads(FaultInjectionEnv::kAlways, "a.txt");
  std::string contents = "stale";
  EXPECT_FALSE(env.ReadFile("a.txt", &contents));
  EXPECT_EQ(contents, "");
  EXPECT_TRUE(env.ReadFile("r.txt", &contents));
  EXPECT_EQ(contents, "y");

  env.ClearFaults();
  EXPECT_TRUE(env.ReadFile("a.txt", &contents));
  EXPECT_TRUE(env.ReplaceFile("r.XML", "x"));
}

TEST_F(FaultInjectionEnvTest, HungCallsReturnOnlyWhenReleased) {
  env_.disks["/data"] = DiskSpace{100, 40};
  FaultInjectionEnv env(&env_);
  env.HangDiskSpace();
  env.HangResolver();
  DiskSpace space;
  uint32_t address = 0;
  bool resolved = false;
  std::thread query([&] { space = env.DiskSpaceAt("/data"); });
  std::thread resolve([&] { resolved = env.ResolveHostIPv4("127.0.0.3", &address); });
  env.WaitForHungDiskSpace();
  env.WaitForHungResolver();
  // The default value shows that the query thread has not yet returned.
  EXPECT_EQ(space.Total, -1);  // still blocked
  env.ReleaseDiskSpace();
  query.join();
  EXPECT_EQ(space.Total, 100);
  EXPECT_EQ(space.Free, 40);
  env.ReleaseResolver();
  resolve.join();
  EXPECT_TRUE(resolved);
  EXPECT_EQ(address, 0x7F000003u);
}

TEST_F(FaultInjectionEnvTest, DatagramsAreRecordedOrRefused) {
  FaultInjectionEnv env(&env_);
  EXPECT_TRUE(env.SendDatagram(0x7F000001u, 514, "one"));
  env.FailSends(1);
  EXPECT_FALSE(env.SendDatagram(0x7F000001u, 514, "refused"));
  EXPECT_TRUE(env.SendDatagram(0x0A000001u, 9, "two"));
  const auto first = env.OpenDatagramSocket();
  const auto second = env.OpenDatagramSocket();
  EXPECT_TRUE(second->SendTo(0x7F000001u, 514, "three"));
  env.FailSends(1);
  EXPECT_FALSE(first->SendTo(0x7F000001u, 514, "refused"));
  EXPECT_TRUE(first->SendTo(0x7F000001u, 514, "four"));
  const auto sent = env.SentDatagrams();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].payload, "one");
  EXPECT_EQ(sent[1].address, 0x0A000001u);
  EXPECT_EQ(sent[1].port, 9);
  EXPECT_EQ(sent[1].payload, "two");
  // SendDatagram tags its datagrams 0. The second socket opened has serial 2 and the first has
  // serial 1, and the refused sends leave no entry.
  const int sockets[] = {0, 0, 2, 1};
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].socket, sockets[i]) << i;
  EXPECT_EQ(env.SocketsOpened(), 2);
}

// A bounded wait for a call that hangs runs out at once, moving the fake
// clock by its timeout; a wait whose descriptor is ready returns at once.
TEST_F(FaultInjectionEnvTest, WaitForAHungCallRunsOutOnTheFakeClock) {
  FaultInjectionEnv env(&env_);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  env.HangDiskSpace();
  std::thread query([&] { env.DiskSpaceAt("/"); });
  const TDateTime before = env_.now;
  // The query thread may not be parked yet. WaitReadable keeps polling until it is, then claims it
  // and moves the fake clock by exactly 2500 ms.
  EXPECT_FALSE(env.WaitReadable(fds[0], 2500));
  EXPECT_NEAR((env_.now - before) * kMsPerDay, 2500, 1e-3);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  // A readable pipe returns true before any hung call is looked for, so the clock does not move
  // again.
  EXPECT_TRUE(env.WaitReadable(fds[0], 2500));  // the hung call is claimed already
  EXPECT_NEAR((env_.now - before) * kMsPerDay, 2500, 1e-3);
  env.ReleaseDiskSpace();
  query.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace kelvra

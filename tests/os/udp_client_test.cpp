#include "os/udp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/errors.h"
#include "os/env.h"
#include "tests/fixtures/fault_injection_env.h"

namespace kelvra {
namespace {

// A receiver on 127.0.0.2 at a port the kernel picks.
class LoopbackReceiver {
 public:
  LoopbackReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(0x7F000002);
    socklen_t length = sizeof sa;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
      return;
    }
    port_ = ntohs(sa.sin_port);
    // Only a guard against a test that would otherwise hang.
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~LoopbackReceiver() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

  // 0 when the socket could not be bound.
  uint16_t port() const { return port_; }

  // The next datagram's payload; "(nothing)" when none came.
  std::string Receive() {
    char buffer[2048];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n < 0 ? "(nothing)" : std::string(buffer, static_cast<size_t>(n));
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST(UdpClient, DeliversOneDatagramOverLoopback) {
  SetEnvForTesting(nullptr);
  LoopbackReceiver receiver;
  ASSERT_NE(receiver.port(), 0);
  SendUdpDatagram("127.0.0.2", receiver.port(), "<131>first");
  SendUdpDatagram("127.0.0.2", receiver.port(), std::string("with\0nul", 8));
  EXPECT_EQ(receiver.Receive(), "<131>first");
  EXPECT_EQ(receiver.Receive(), std::string("with\0nul", 8));
}

// Only names the machine answers from its own files: a name that needs the
// name service is asked of a server of the test's own (slow_name_server_test).
TEST(UdpClient, ResolvesDottedAddressesAndLocalNames) {
  Env* env = DefaultEnv();
  const struct {
    const char* host;
    bool resolves;
    uint32_t address;
  } kCases[] = {
      {"127.0.0.2", true, 0x7F000002u},
      {"10.20.30.40", true, 0x0A141E28u},
      {"localhost", true, 0x7F000001u},
      {"", false, 0},
  };
  for (const auto& c : kCases) {
    uint32_t address = 0;
    EXPECT_EQ(env->ResolveHostIPv4(c.host, &address), c.resolves) << c.host;
    if (c.resolves) {
      EXPECT_EQ(address, c.address) << c.host;
    }
  }
}

TEST(UdpClient, UnresolvableHostOrOversizedPayloadRaises) {
  // The name service answers "no such host" at once; a real one might not
  // within the look-up's time limit, which would drop instead of raise.
  testing_support::FaultInjectionEnv env(DefaultEnv());
  env.FailResolves(1);
  SetEnvForTesting(&env);
  EXPECT_THROW(SendUdpDatagram("no-such-host.invalid", 514, "x"), ESocketError);
  SetEnvForTesting(nullptr);
  EXPECT_THROW(SendUdpDatagram("127.0.0.2", 9, std::string(70000, 'x')), ESocketError);
}

}  // namespace
}  // namespace kelvra

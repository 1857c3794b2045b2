#pragma once
// Tests that bind syslog's privileged UDP port 514 run as root as they are.
// For any other user, the test runs once more in a child process inside a
// user and network namespace of its own, where the user is root and may
// bind the port; loopback is brought up there, and nothing leaves it.

namespace kelvra {
namespace testing_support {

// True when the calling test may bind port 514 here: the test then goes
// on. Otherwise runs the current test again in a new user and network
// namespace, reports the child's outcome as this test's (its output is
// shown, its failure fails this test, its skip skips it) and returns false:
// the test then returns at once. Where no namespace can be made, the test
// is skipped with the reason.
bool RunHereOrInPrivateNetwork();

// For a child between fork and exec, which may be one thread of many: only
// system calls. Writes text to the existing file at path (a /proc map);
// brings the loopback interface of the current network namespace up. False
// when it could not.
bool WriteWholeFileInChild(const char* path, const char* text);
bool BringLoopbackUpInChild();

}  // namespace testing_support
}  // namespace kelvra

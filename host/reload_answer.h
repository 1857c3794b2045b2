#pragma once
// A reload that answers. "kelvra --reload PID" (the units' ExecReload)
// queues SIGHUP to the service with its own process id as the signal's
// value, then waits for the service's answer: the answer signal queued
// back with the value 0 when the settings file was applied, 1 when it was
// refused and the settings in use stay. A plain SIGHUP (kill -HUP, no
// value) reloads as it always has and gets no answer.

#include <sys/types.h>

#include <csignal>
#include <string>

namespace kelvra {

// The signal that carries the answer: the first real-time signal after
// SIGRTMIN. The service never receives it; the waiting client has it
// blocked and reads it from a signalfd, so it never ends the client.
int ReloadAnswerSignal();

// How long the client waits for the answer. A reload is read between two
// check passes, so it waits at most for one pass (whose drive query is
// bounded to seconds).
constexpr uint32_t kReloadAnswerWaitMs = 30000;

// Whether a SIGHUP that arrived asks for an answer: queued (sigqueue) with
// the sender's own process id as its value. The pid to answer, or 0.
pid_t ReloadRequester(const siginfo_t& info);

// Queues the answer to a waiting client; false when it cannot be sent (the
// client is gone). Any thread.
bool SendReloadAnswer(pid_t client, bool applied);

// The client: asks the service process pid_text to read its settings again
// and waits for its answer. pid_text must name a running kelvra process of
// this same executable (so of the same program directory), looked at
// through /proc/PID/exe; where /proc hides the process (a confined unit's
// ExecReload= command), one that this client may signal. Exit status: 0 when the service applied the file;
// kExitFailure when it refused it (the settings in use stay), gave no
// answer within kReloadAnswerWaitMs, or is no kelvra service; kExitUsage
// for a PID that is not a positive number. Says what happened on standard
// error, one line, at journal priority err for a failure and info for
// success. The wait runs on the Env's clock.
int RunReloadClient(const std::string& pid_text);

}  // namespace kelvra

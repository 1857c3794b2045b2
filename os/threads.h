#pragma once
// Every thread of the service starts through here. A thread that cannot be
// started (a pids or process limit, an address space too small for its
// stack, no memory) is an answer that the caller handles — it ends the run
// with a message, or goes on without the thread — never an exception that
// would end the process.

#include <pthread.h>

#include <functional>
#include <thread>

namespace kelvra {

// Starts body on a new thread, which the caller joins. False, with *error
// the reason (an errno value: EAGAIN for a limit, ENOMEM), when none could
// be started; *thread is then left alone. Any thread.
bool StartThread(std::function<void()> body, std::thread* thread, int* error);

// pthread_create, for threads that need attributes of their own; its
// result (0, or the error number). Any thread.
int CreateThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                 void* argument);

// The next count thread starts (StartThread and CreateThread) fail with
// EAGAIN, as under a pids limit; -1: every one; 0: none any more.
void FailThreadStartsForTesting(int count);

}  // namespace kelvra

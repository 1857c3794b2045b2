#pragma once
// The Linux waiter: an eventfd that Wake() signals and a timer on the real-
// time clock that setting the clock cancels, both watched with one poll.

#include <memory>

#include "os/env.h"

namespace kelvra {

// A new waiter. Its time limit is a timer armed at an absolute moment of the
// real-time clock as the C library reports it, so tools that fake the clock
// through the C library move it too. Where the machine cannot give the
// descriptors, it falls back to polling ten times a second.
std::unique_ptr<Waiter> NewPosixWaiter();

}  // namespace kelvra

#pragma once
// One check pass in the foreground (--once): the administrator's way to try
// a settings file, and a cron job's.

#include "service/kelvra_service.h"

namespace kelvra {

// Runs one check pass on the calling thread, after the module was created
// as a start creates it, and prints the pass's status line on standard
// output. Returns kExitOk; kExitFailure, with the reason on standard error
// and nothing on standard output, when creating the module raised, the
// pass raised, the pass logged no status line, or the drive could not be
// measured (no link, a link to nothing, no answer, a stale mount, no
// thread); the pass then stops before it writes any file of its own (ring,
// averages, scratch file, chart, metrics, page), and only the event log
// records why.
int RunOnce(TKelvraService& module);

}  // namespace kelvra

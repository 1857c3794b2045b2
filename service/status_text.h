#pragma once
// The one-line status that systemd shows for the service (STATUS=, seen in
// "systemctl status"), made from the outcome of the last check pass.

#include <string>
#include <vector>

#include "common/date_time.h"
#include "outlook/pass_outcome.h"

namespace kelvra {

// "Drive C: 45.2 GiB of 100.0 GiB used (45%); next check at 15:43:02",
// followed by "; alert: <text>" for every alert that holds. Sizes are in
// GiB with one decimal; the percentage is the pass's own. A drive that
// could not be measured reads "Drive C: not measured", a pass without a
// drive "No drive to check". next_check is the local moment of the next
// pass. Control characters of alert texts become '?', so the status stays
// one line.
std::string ServiceStatusText(const PassOutcome& outcome, TDateTime next_check);

// The status of a service that checks several drives: with one outcome,
// ServiceStatusText's; with more, "N drives; worst: " and the worst drive's
// text (a drive not measured first, then one with an alert that holds,
// then the highest percentage; the first of equals), then the next check
// and the alerts that hold on any drive, each naming its drive.
std::string ServiceStatusText(const std::vector<PassOutcome>& outcomes, TDateTime next_check);

}  // namespace kelvra

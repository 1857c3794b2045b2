#pragma once

#include <string>

namespace kelvra {

// One check pass: measures the drive, files the figure in the day ring,
// records today's average, settles the chart bounds, saves the ring, draws
// the chart and logs the status line, then reports what the opt-in alert,
// forecast and metrics settings ask for (pass_outlook.h) and pauses one
// second. The first command-line argument, when given, names the drive.
// Without any drive it logs event 30001 and returns, touching no file. The
// schedule calls it with both flags false; they change nothing. Raises the
// history store's EConvertError or EInOutError, ending the pass where it
// stands; one raised while a history file is loaded comes marked as a
// refusal of that file (RefusalOf), a restart would meet it again. Service thread. Returns the status line it logged (code 50001),
// whether or not the log level let it through; empty when it logged none.
std::string DoItAll(bool flag1, bool flag2);

}  // namespace kelvra

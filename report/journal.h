#pragma once
// The journal as a reader of the event log. systemd connects a service's
// standard error to its journal and says so in JOURNAL_STREAM; a line there
// that begins "<N>" is stored with priority N (0 emergency to 7 debug).
// Every event the log records (the lines its CSV file gets) is then also
// written there, one line each, with its severity digit as the priority, so
// that "journalctl -p warning" shows the alerts and errors. Without the
// journal nothing is added to standard error.

#include <cstdint>
#include <string>

namespace kelvra {

// Journal priorities of the lines the service writes itself.
constexpr int kJournalError = 3;
constexpr int kJournalWarning = 4;
constexpr int kJournalNotice = 5;
constexpr int kJournalInfo = 6;

// True when standard error is the journal: JOURNAL_STREAM holds
// "device:inode" and names what descriptor 2 is open on (a standard error
// redirected elsewhere by a child of the service does not match). Looked
// at on every call, through the Env. Any thread.
bool StandardErrorIsJournal();

// The journal's line for a recorded event: "<N>", the event's text as its
// datagram carries it (the code text, ": ", the message with double quotes
// as single quotes) and a line feed. N is the severity digit, at most 7
// (a digit of 8 or 9 is debug). Every control character of the text
// (CR, LF, ESC...) becomes '?', so one event stays one journal entry.
std::string JournalEventLine(int32_t severity, const std::string& event_text);

// Writes JournalEventLine to standard error when it is the journal; does
// nothing otherwise. The event log calls it for every event it records.
// Never raises; any thread.
void MirrorEventToJournal(int32_t severity, const std::string& event_text);

// Writes one line of the service's own for the journal to standard error,
// with control characters as '?' and a line feed: with the journal behind
// standard error it begins "<priority>", otherwise the line stands alone,
// as it always has. Never raises; any thread.
void WriteJournalLine(int priority, const std::string& line);

}  // namespace kelvra

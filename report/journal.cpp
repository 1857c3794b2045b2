/*
 * Decides whether standard error is the systemd journal by matching JOURNAL_STREAM's device and
 * inode against those of descriptor 2, and adds a clamped "<N>" priority prefix only then.
 * MirrorEventToJournal writes event lines only when the journal is behind standard error, while
 * WriteJournalLine always writes and adds the prefix only with the journal. Both swallow every
 * exception, so a failed environment query or write never reaches the caller.
 */
#include "report/journal.h"

#include <cstdlib>

#include "os/env.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr int kJournalDebug = 7;

// Parses "device:inode" as systemd writes JOURNAL_STREAM: two decimal
// numbers and nothing else.
bool ParseStreamIdentity(const std::string& text, uint64_t* device, uint64_t* inode) {
  const size_t colon = text.find(':');
  // Rejects a missing colon, an empty device part or an empty inode part; a second colon fails the
  // digit test below, so "1:2:3" is refused.
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != colon && (text[i] < '0' || text[i] > '9')) return false;
  *device = std::strtoull(text.substr(0, colon).c_str(), nullptr, 10);
  *inode = std::strtoull(text.substr(colon + 1).c_str(), nullptr, 10);
  return true;
}

std::string PriorityPrefix(int priority) {
  // Clamps into 0..7, so a severity digit of 9 gives "<7>" and -1 gives "<0>".
  if (priority < 0) priority = 0;
  if (priority > kJournalDebug) priority = kJournalDebug;
  return "<" + std::to_string(priority) + ">";
}

}  // namespace

bool StandardErrorIsJournal() {
  Env* env = GetEnv();
  std::string stream;
  if (!env->GetVariable("JOURNAL_STREAM", &stream)) return false;
  uint64_t device = 0;
  uint64_t inode = 0;
  if (!ParseStreamIdentity(stream, &device, &inode)) return false;
  uint64_t stderr_device = 0;
  uint64_t stderr_inode = 0;
  // Both numbers must match, and a failed query of descriptor 2 counts as no journal.
  return env->DescriptorIdentity(2, &stderr_device, &stderr_inode) && stderr_device == device &&
         stderr_inode == inode;
}

std::string JournalEventLine(int32_t severity, const std::string& event_text) {
  return PriorityPrefix(severity) + CleanText(event_text) + "\n";
}

void MirrorEventToJournal(int32_t severity, const std::string& event_text) {
  try {
    if (StandardErrorIsJournal()) GetEnv()->WriteStandardError(JournalEventLine(severity, event_text));
  } catch (...) {
    // A line the journal misses must not cost the event log its call.
  }
}

void WriteJournalLine(int priority, const std::string& line) {
  try {
    std::string text = StandardErrorIsJournal() ? PriorityPrefix(priority) : std::string();
    text += CleanText(line);
    text += '\n';
    GetEnv()->WriteStandardError(text);
  } catch (...) {
    // Nothing to tell it to.
  }
}

}  // namespace kelvra

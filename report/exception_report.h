#pragma once
// Exception reports: one small XML file per failure caught in the support
// library, with a fallback line in "Exception.txt" when the report cannot be
// written, and time-stamped text lines.

#include <cstdint>
#include <string>

#include "identity/global_settings.h"

namespace kelvra {

// One failure to report.
struct tExceptionRec {
  std::string Function;   // failed routine, e.g. "tessix.SetServiceRegistry"
  std::string ClassName;  // class name of the caught exception
  std::string Message;    // its message
  int32_t Trace = 0;      // the failed routine's progress marker
  std::string Notes;      // free text, may be empty
  std::string FileName;   // name template with "{timestamp}"; empty: default
  bool Beep = false;      // four tones after a successful save
};

// Writes the report of rec as an XML document: element "xml" holding
// "Exception" with DateTime, MachineUpTime, SelfName, Version, Function,
// Trace, HostName, ClassName, e.Message and Notes. The file is the program's
// directory followed by rec.FileName with its first "{timestamp}" replaced
// by the time as 17 digits (or "EXCEPTION-<digits>.XML" when rec.FileName is
// empty); it is replaced whole. Beeps four tones after a successful save when
// rec.Beep is set. On any failure appends one line to "Exception.txt"
// instead. When the report or that line is refused because something other
// than a regular file stands at its name, code 30011 is logged to log as well. file_name receives
// the name composed (empty when the failure came before it was). Never raises; runs on the calling
// thread.
void SaveExceptionRecAsXML(tLog& log, const tExceptionRec& rec, std::string& file_name);

// Appends "<DateTimeText(now)>: <text>" and CR LF to the file, creating it
// when missing; an empty text deletes the file instead. False on failure,
// never raises.
bool AppendTimestampedLine(const std::string& text, const std::string& file_name);

// Makes SaveExceptionRecAsXML fail with an error of the given message as soon
// as its progress marker reaches marker; 0 turns the fault off.
void FailExceptionReportAtForTesting(int32_t marker, const std::string& message);

}  // namespace kelvra

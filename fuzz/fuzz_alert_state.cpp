// The alert state reader, whatever the file holds: no crash, and what it
// takes writes back to text that reads back the same, with no control
// character in any text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "outlook/alert_state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  const std::string text(reinterpret_cast<const char*>(data), size);
  AlertStateRecord record;
  if (!ParseAlertState(text, &record)) {
    Check(record == AlertStateRecord{}, "a refused text changed the record");
    return 0;
  }
  for (const AlertMemory* alert : {&record.Usage, &record.Fill, &record.Hourly})
    for (const char c : alert->Text)
      Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control character was kept");
  const std::string written = AlertStateText(record);
  AlertStateRecord again;
  Check(ParseAlertState(written, &again), "a written state does not read back");
  Check(again == record, "a written state reads back otherwise");
  Check(AlertStateText(again) == written, "a state writes differently the second time");
  return 0;
}

// The day-ring reader, whatever the file holds: no crash, only a conversion
// error with a short clean message, and a save read back (with the shortcut
// for the bytes just saved and without it) gives the same figures.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/errors.h"
#include "fuzz/fuzz_support.h"
#include "history/history_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  MemoryEnv& env = Memory();
  env.files.clear();
  env.files["ring.log"] = std::string(reinterpret_cast<const char*>(data), size);
  UsageHistory history;  // fresh for every input
  try {
    LoadDayRing(history, "ring.log");
  } catch (const EConvertError& e) {
    Check(IsShortCleanMessage(e.what(), 100), std::string("message: ") + e.what());
    return 0;
  } catch (const EInOutError& e) {
    Check(size > 64 * 1024, std::string("refused: ") + e.what());
    Check(IsShortCleanMessage(e.what(), 100), std::string("message: ") + e.what());
    return 0;
  }
  const auto before = history.DaySlots;
  auto figures = history.DaySlots;
  for (int64_t& value : figures)
    if (value < 0) value = 0;

  SaveDayRing(history, "ring.log");
  const std::string saved = env.files["ring.log"];
  LoadDayRing(history, "ring.log");  // the bytes just saved: the shortcut
  Check(history.DaySlots == before, "reload of the saved ring changed the ring");

  // A fresh history forgets the save: the file is parsed afresh.
  history = UsageHistory();
  LoadDayRing(history, "ring.log");
  Check(history.DaySlots == figures, "saved ring reads back with other figures");
  SaveDayRing(history, "ring.log");
  Check(env.files["ring.log"] == saved, "a saved ring saves differently");
  return 0;
}

// Exception-report texts, whatever they hold: the saved report is always
// well-formed XML (only characters XML admits, read back by a parser), and
// every text reads back as given, control characters shown as '?'.
//
// Input: function, class name, message and notes, separated by NULs.

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>

#include "fuzz/fuzz_support.h"
#include "identity/global_settings.h"
#include "report/exception_report.h"

namespace {

std::string NextPart(const uint8_t*& p, const uint8_t* end) {
  std::string part;
  while (p < end && *p != 0) part += static_cast<char>(*p++);
  if (p < end) ++p;
  return part;
}

std::string Shown(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') c = '?';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  MemoryEnv& env = Memory();
  env.files.clear();
  GlobalSettings.SelfName = "KelvraService";
  GlobalSettings.Version = "1.0.0.1";
  GlobalSettings.HostName = "SRV1";

  const uint8_t* p = data;
  const uint8_t* end = data + size;
  tExceptionRec rec;
  rec.Function = NextPart(p, end);
  rec.ClassName = NextPart(p, end);
  rec.Message = NextPart(p, end);
  rec.Notes = NextPart(p, end);
  rec.FileName = "EXCEPTION-{timestamp}.XML";
  std::string file_name;
  tLog log;  // where a refused report would be logged; fresh for every input
  SaveExceptionRecAsXML(log, rec, file_name);
  Check(env.files.count("Exception.txt") == 0, "the report was not written");
  Check(env.files.count(file_name) == 1, "no report under the name given");
  const std::string& xml = env.files[file_name];

  for (const char c : xml) {
    const unsigned char u = static_cast<unsigned char>(c);
    Check(u >= 0x20 || u == '\t' || u == '\n' || u == '\r', "a control character in the XML");
  }
  pugi::xml_document document;
  // Bytes as they stand (the declaration names a single-byte code page),
  // line ends as written, and texts of blanks only kept.
  const pugi::xml_parse_result parsed = document.load_buffer(
      xml.data(), xml.size(), (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol,
      pugi::encoding_utf8);
  Check(static_cast<bool>(parsed),
        std::string("the report does not parse: ") + parsed.description());
  const pugi::xml_node exception = document.child("xml").child("Exception");
  Check(static_cast<bool>(exception), "no Exception element");
  const struct {
    const char* element;
    const std::string& text;
  } fields[] = {{"Function", rec.Function},
                {"ClassName", rec.ClassName},
                {"e.Message", rec.Message},
                {"Notes", rec.Notes}};
  for (const auto& field : fields)
    Check(exception.child(field.element).text().as_string() == Shown(field.text),
          std::string(field.element) + " reads back otherwise");
  return 0;
}

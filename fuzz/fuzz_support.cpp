/*
 * Implements the in-memory Env and the checks the fuzz targets share. MemoryEnv keeps every file
 * in its files map, so writes, appends, reads, existence tests and name searches all see the same
 * map, and datagrams are collected in a vector instead of being sent. Memory() builds one
 * MemoryEnv per process and installs it as the Env on its first call. PageSkeleton reads a page
 * once, left to right, keeps a stack of open element names, and returns a tag-only outline that
 * lets two pages be compared; any broken rule ends the run through Fail.
 */
#include "fuzz/fuzz_support.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace kelvra {
namespace fuzzing {

// Targets that move now put it back to this same moment, so every input starts from this clock.
MemoryEnv::MemoryEnv() : EnvWrapper(DefaultEnv()) { now = EncodeDateTime(2017, 4, 18, 15, 38, 2); }

bool MemoryEnv::AppendToFile(const std::string& name, std::string_view data) {
  // An empty name is refused, so no file is ever stored under an empty key.
  if (name.empty()) return false;
  // operator[] creates a missing file as empty first, so appending to a new name creates it.
  files[name].append(data);
  return true;
}

bool MemoryEnv::ReadFile(const std::string& name, std::string* contents) {
  const auto it = files.find(name);
  if (it == files.end()) return false;
  *contents = it->second;
  return true;
}

bool MemoryEnv::ReplaceFile(const std::string& name, std::string_view data) {
  if (name.empty()) return false;
  files[name] = std::string(data);
  return true;
}

std::vector<std::string> MemoryEnv::FindFiles(const std::string& directory,
                                              const std::string& prefix,
                                              const std::string& extension) {
  std::vector<std::string> names;
  for (const auto& [name, contents] : files) {
    // The directory is matched as a plain, case-sensitive prefix of the whole name; for "logs/"
    // and "logs/WOLTRAXa.csv", bare becomes "WOLTRAXa.csv".
    if (name.compare(0, directory.size(), directory) != 0) continue;
    const std::string bare = name.substr(directory.size());
    // Both length tests keep the comparisons below inside bare; prefix and extension may overlap,
    // so bare "ab" matches prefix "ab" with extension "b".
    if (bare.size() < prefix.size() || bare.size() < extension.size()) continue;
    if (strncasecmp(bare.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
    if (strcasecmp(bare.c_str() + bare.size() - extension.size(), extension.c_str()) != 0) continue;
    // Names come back without the directory, in the map's sorted order.
    names.push_back(bare);
  }
  return names;
}

bool MemoryEnv::SendDatagram(uint32_t, uint16_t, std::string_view payload) {
  // Address and port are dropped; only the payload is kept.
  datagrams.emplace_back(payload);
  return true;
}

std::unique_ptr<DatagramSocket> MemoryEnv::OpenDatagramSocket() {
  // KeptSocket forwards each send to SendDatagram, so socket sends and direct sends fill the same
  // list in one order.
  class KeptSocket final : public DatagramSocket {
   public:
    explicit KeptSocket(MemoryEnv* env) : env_(env) {}
    bool SendTo(uint32_t address, uint16_t port, std::string_view payload) override {
      return env_->SendDatagram(address, port, payload);
    }

   private:
    MemoryEnv* env_;
  };
  return std::make_unique<KeptSocket>(this);
}

MemoryEnv& Memory() {
  // The lambda runs once, at the first call; the env it creates is never deleted.
  static MemoryEnv* env = [] {
    auto* created = new MemoryEnv();
    SetEnvForTesting(created);
    return created;
  }();
  return *env;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

bool IsShortCleanMessage(std::string_view message, size_t max_bytes) {
  // The limit counts bytes, so each byte of a multibyte character counts.
  if (message.size() > max_bytes) return false;
  for (const char c : message) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 text is accepted; tab and newline are rejected.
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

namespace {

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words)
    if (word == w) return true;
  return false;
}

// No underscore or colon: a name such as "xml:lang" stops at the colon and then fails a later
// check.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The character references the page's escaping writes.
bool IsReference(std::string_view page, size_t at) {
  // compare clips at the page's end, so a '&' near the end simply matches nothing; numeric
  // references other than &#39; are rejected.
  for (const std::string_view ref : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"})
    if (page.compare(at, ref.size(), ref) == 0) return true;
  return false;
}

}  // namespace

std::string PageSkeleton(std::string_view page) {
  static constexpr std::string_view kDoctype = "<!DOCTYPE html>\n";
  // The doctype must open the page exactly, newline included.
  Check(page.substr(0, kDoctype.size()) == kDoctype, "no doctype");
  std::string skeleton;
  std::vector<std::string> open;
  size_t i = kDoctype.size();
  while (i < page.size()) {
    const char c = page[i];
    const unsigned char u = static_cast<unsigned char>(c);
    // Every byte reached at the top of the loop is checked here; bytes inside a tag are checked in
    // the attribute loop instead.
    Check(c == '\n' || (u >= 0x20 && u != 0x7F), "control character at " + std::to_string(i));
    if (c == '&') {
      Check(IsReference(page, i), "a bare '&' at " + std::to_string(i));
      // Only the '&' is checked; the reference's remaining letters then pass one by one as plain
      // text.
      ++i;
      continue;
    }
    // Text must write '>' as &gt;.
    Check(c != '>', "a bare '>' at " + std::to_string(i));
    if (c != '<') {
      ++i;
      continue;
    }
    ++i;
    // An empty name, as in "< ", reads as "" and fails the element check.
    const bool closing = i < page.size() && page[i] == '/';
    if (closing) ++i;
    const size_t name_start = i;
    while (i < page.size() && IsNameChar(page[i])) ++i;
    const std::string name(page.substr(name_start, i - name_start));
    Check(IsOneOf(name, {"html", "head", "meta", "title", "style", "body", "h1",   "h2",
                         "p",    "table", "tr",  "th",    "td",    "img",  "ul",   "li",
                         "a",    "span", "svg",  "rect",  "g",     "line", "text", "path",
                         "circle"}),
          "an element the page does not have: '" + name + "'");
    skeleton += closing ? "</" : "<";
    skeleton += name;
    if (closing) {
      // The name must be followed at once by '>', so "</p >" fails.
      Check(i < page.size() && page[i] == '>', "a closing tag with more in it: " + name);
      // The stack makes nesting strict: "<p><a></p>" fails because "a" is on top.
      Check(!open.empty() && open.back() == name, "</" + name + "> closes nothing open");
      open.pop_back();
      skeleton += ">\n";
      ++i;
      continue;
    }
    bool self_closed = false;
    while (true) {
      Check(i < page.size(), "the page ends inside <" + name + ">");
      if (page[i] == '>') break;
      // i moves past '/' here and past '>' at the end of the tag.
      if (page.compare(i, 2, "/>") == 0) {
        self_closed = true;
        ++i;
        break;
      }
      // Two blanks fail too: the second yields an empty attribute name.
      Check(page[i] == ' ', "no blank before an attribute of <" + name + ">");
      ++i;
      const size_t attribute_start = i;
      while (i < page.size() && IsNameChar(page[i])) ++i;
      const std::string attribute(page.substr(attribute_start, i - attribute_start));
      // Boolean attributes and single-quoted values are rejected.
      Check(!attribute.empty() && page.compare(i, 2, "=\"") == 0,
            "an attribute of <" + name + "> without a quoted value");
      i += 2;
      const size_t value_start = i;
      while (i < page.size() && page[i] != '"') {
        const unsigned char v = static_cast<unsigned char>(page[i]);
        Check(page[i] != '<' && page[i] != '>' && v >= 0x20 && v != 0x7F,
              "markup or a control character in the value of " + attribute);
        Check(page[i] != '&' || IsReference(page, i), "a bare '&' in the value of " + attribute);
        ++i;
      }
      Check(i < page.size(), "the value of " + attribute + " is not closed");
      // Addresses are relative and percent-encoded: the chart's a bare
      // name, a link's at most one directory down or up.
      if (attribute == "src" || attribute == "href") {
        // Each character is checked alone; a '%' passes whatever follows it.
        for (const char v : page.substr(value_start, i - value_start))
          Check(IsNameChar(v) || v == '.' || v == '_' || v == '~' || v == '%' ||
                    (attribute == "href" && v == '/'),
                "an address holds '" + std::string(1, v) + "'");
      }
      ++i;
      // Values stay out of the skeleton, so pages whose texts differ only in content give equal
      // skeletons.
      skeleton += ' ' + attribute;
    }
    ++i;  // '>'
    skeleton += self_closed ? "/>\n" : ">\n";
    // meta and img never go on the stack, whether or not they end in "/>".
    if (self_closed || IsOneOf(name, {"meta", "img"})) continue;
    open.push_back(name);
    if (name == "style") {  // raw text up to its end tag
      const size_t end = page.find("</style>", i);
      Check(end != std::string_view::npos, "the style is not closed");
      Check(page.substr(i, end - i).find('<') == std::string_view::npos, "markup in the style");
      // The next pass reads "</style>" and pops "style"; between the tags only '<' is refused.
      i = end;
    }
  }
  Check(open.empty(), "elements left open: " + std::to_string(open.size()));
  // Only the first tag is checked to be html.
  Check(skeleton.rfind("<html", 0) == 0, "the page is not one html element");
  return skeleton;
}


}  // namespace fuzzing
}  // namespace kelvra

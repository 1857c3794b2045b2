#include "drives/mount_table.h"

#include <vector>

#include "text/text_helpers.h"

namespace kelvra {
namespace {

// A mountinfo field with its octal escapes (\040 for a blank) decoded.
std::string Unescaped(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The blank-separated field of a text at index (0 for the first); empty
// when it has fewer.
std::string_view FieldAt(std::string_view text, int index) {
  size_t start = 0;
  for (int field = 0; field <= index; ++field) {
    while (start < text.size() && text[start] == ' ') ++start;
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (start >= end) return {};
    if (field == index) return text.substr(start, end - start);
    start = end;
  }
  return {};
}

// The fifth blank-separated field of a line; empty when it has fewer.
std::string_view FifthField(std::string_view line) { return FieldAt(line, 4); }

// What follows the lone "-" that ends the optional fields: the type, the
// source and the super block options. Empty when the line has no "-".
// Blanks within fields are escaped, so " - " cannot occur inside one.
std::string_view AfterSeparator(std::string_view line) {
  const size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return {};
  return line.substr(dash + 3);
}

// The file system type: the field after the lone "-" that ends the
// optional fields; empty when the line has none.
std::string FsTypeField(std::string_view line) {
  return Unescaped(FieldAt(AfterSeparator(line), 0));
}

bool Holds(const std::string& mount_point, const std::string& path) {
  if (mount_point == "/") return true;
  return path.compare(0, mount_point.size(), mount_point) == 0 &&
         (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

}  // namespace

std::string NormalPath(std::string_view path) {
  std::vector<std::string_view> steps;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(start, end - start);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string_view step : steps) {
    out += '/';
    out += step;
  }
  return out.empty() ? "/" : out;
}

std::string MountPointOf(std::string_view mountinfo, std::string_view path) {
  return MountOf(mountinfo, path).mount_point;
}

MountEntry MountOf(std::string_view mountinfo, std::string_view path) {
  MountEntry best;
  if (path.empty() || path[0] != '/') return best;
  const std::string normal = NormalPath(path);
  bool found = false;
  ForEachLine(mountinfo, [&](std::string_view line) {
    const std::string_view field = FifthField(line);
    if (field.empty()) return;
    const std::string mount_point = Unescaped(field);
    // A later mount over the same point hides the earlier one.
    if (Holds(mount_point, normal) && (!found || mount_point.size() >= best.mount_point.size())) {
      best = MountEntry{mount_point, FsTypeField(line)};
      found = true;
    }
  });
  return best;
}

bool ParseMountInfoLine(std::string_view line, MountInfoLine* out) {
  const std::string_view tail = AfterSeparator(line);
  const std::string_view head = line.substr(0, line.size() - tail.size());
  const std::string_view fifth = FifthField(head);
  const std::string_view type = FieldAt(tail, 0);
  if (fifth.empty() || type.empty()) return false;
  out->mount_id = std::string(FieldAt(head, 0));
  out->parent_id = std::string(FieldAt(head, 1));
  out->device = std::string(FieldAt(head, 2));
  out->root = Unescaped(FieldAt(head, 3));
  out->mount_point = Unescaped(fifth);
  out->fs_type = Unescaped(type);
  out->source = Unescaped(FieldAt(tail, 1));
  return true;
}

}  // namespace kelvra

/*
 * Edits one group of a KDE settings file as plain text, working on strings in memory with no file
 * access of its own. The text is cut into lines, and one pass over them notes the line index of
 * each managed key and of the group's last header. Reading copies the noted lines out. Writing
 * overwrites or drops those lines, inserts missing ones after the header, and joins everything
 * again. Lines that match no managed key pass through as they were.
 */
#include "engine/proxy/plasma_proxy_keys.h"

#include <vector>

namespace yunfan {
namespace {

constexpr std::string_view kGroupHeader = "[Proxy Settings]";
constexpr std::size_t kKeyCount = kPlasmaProxyKeyNames.size();

// Only the last line of a text without a final line feed has `terminated` false, which lets the
// writer join the lines back to the same bytes.
struct Line {
  std::string text;  // without the line feed; a carriage return before it stays here
  bool terminated = true;
};

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// "a\nb" gives "a" terminated and "b" unterminated; "a\n" gives just "a", with no empty line after
// it. An empty text gives no lines.
std::vector<Line> SplitLines(std::string_view file) {
  std::vector<Line> lines;
  while (!file.empty()) {
    const auto end = file.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back({.text = std::string(file), .terminated = false});
      break;
    }
    lines.push_back({.text = std::string(file.substr(0, end)), .terminated = true});
    file.remove_prefix(end + 1);
  }
  return lines;
}

// A leading bracket is enough, so even a header without its closing bracket ends the group before
// it.
bool IsHeader(std::string_view line) {
  return Trimmed(line).starts_with('[');
}

// The key a line sets as KConfig parses it ("httpProxy[de]" is another key than "httpProxy");
// empty for blank lines, comments and lines without "=".
std::string_view KeyOf(std::string_view line) {
  const std::string_view trimmed = Trimmed(line);
  if (trimmed.empty() || trimmed.front() == '#') return {};
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return {};
  return Trimmed(trimmed.substr(0, equals));
}

// Splits at the first "=", so a value may itself contain that sign.
std::string_view ValueOf(std::string_view line) {
  const auto equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : Trimmed(line.substr(equals + 1));
}

// Where the group's keys are: the line KConfig reads for each managed key and the last header
// of the group, which is where missing keys go.
struct GroupLayout {
  std::array<std::optional<std::size_t>, kKeyCount> key_lines;
  std::optional<std::size_t> last_header;
};

// The group may appear several times in a file. Later finds overwrite earlier ones, so the last
// line for a key and the last matching header win.
GroupLayout Locate(const std::vector<Line>& lines) {
  GroupLayout layout;
  bool in_group = false;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view text = lines[index].text;
    if (IsHeader(text)) {
      in_group = Trimmed(text) == kGroupHeader;
      if (in_group) layout.last_header = index;
      continue;
    }
    if (!in_group) continue;
    const std::string_view key = KeyOf(text);
    for (std::size_t k = 0; k < kKeyCount; ++k) {
      // Blank lines and comments give an empty key, which equals none of the managed names.
      if (key == kPlasmaProxyKeyNames[k]) layout.key_lines[k] = index;
    }
  }
  return layout;
}

}  // namespace

PlasmaProxyKeys PlasmaProxyKeysFor(int port) {
  const std::string server = "http://127.0.0.1 " + std::to_string(port);
  const std::string values[kKeyCount] = {
      "1", server, server, "", "", "localhost,127.0.0.1,::1", "false",
  };
  PlasmaProxyKeys keys{.file_present = true, .group_present = true, .lines = {}};
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    keys.lines[k] = std::string(kPlasmaProxyKeyNames[k]) + "=" + values[k];
  }
  return keys;
}

// The file and group flags are not compared. "httpProxy = x" and "httpProxy=x" count as equal,
// while a key with an empty value differs from a missing key.
bool SamePlasmaProxyValues(const PlasmaProxyKeys& left, const PlasmaProxyKeys& right) {
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    if (left.lines[k].has_value() != right.lines[k].has_value()) return false;
    if (left.lines[k] && ValueOf(*left.lines[k]) != ValueOf(*right.lines[k])) return false;
  }
  return true;
}

PlasmaProxyKeys ReadPlasmaProxyKeys(std::string_view file) {
  const std::vector<Line> lines = SplitLines(file);
  const GroupLayout layout = Locate(lines);
  PlasmaProxyKeys keys{
      .file_present = true, .group_present = layout.last_header.has_value(), .lines = {}};
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    if (layout.key_lines[k]) keys.lines[k] = lines[*layout.key_lines[k]].text;
  }
  return keys;
}

std::string WritePlasmaProxyKeys(std::string_view file, const PlasmaProxyKeys& keys) {
  std::vector<Line> lines = SplitLines(file);
  GroupLayout layout = Locate(lines);
  // Lines are marked rather than erased, because the indexes in `layout` must stay valid until the
  // output is built.
  std::vector<bool> removed(lines.size(), false);
  std::vector<std::string> added;
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    const auto& index = layout.key_lines[k];
    if (keys.lines[k] && index) {
      lines[*index].text = *keys.lines[k];
    } else if (keys.lines[k]) {
      added.push_back(*keys.lines[k]);
    } else if (index) {
      removed[*index] = true;
    }
  }
  if (!added.empty() && !layout.last_header) {
    // Without a line feed here, the new header would be glued to the end of the file's last line.
    if (!lines.empty()) lines.back().terminated = true;
    lines.push_back({.text = std::string(kGroupHeader), .terminated = true});
    // `removed` must stay as long as `lines`, since both are read with the same index below.
    removed.push_back(false);
    layout.last_header = lines.size() - 1;
  }
  if (layout.last_header && !keys.group_present && added.empty()) {
    // A group that was not there before goes again once nothing of anyone's is left in it.
    std::size_t index = *layout.last_header + 1;
    bool empty = true;
    // Blank lines and comments count as content here, so the header stays if one of them is left
    // after it.
    for (; index < lines.size() && !IsHeader(lines[index].text); ++index) {
      if (!removed[index]) empty = false;
    }
    if (empty) removed[*layout.last_header] = true;
  }

  std::string out;
  out.reserve(file.size() + 256);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (!removed[index]) {
      out += lines[index].text;
      // A header that ends the file without a line feed needs one before the added keys can follow
      // it.
      if (lines[index].terminated || (index == layout.last_header && !added.empty())) out += '\n';
    }
    // With no header the optional equals no index, so this skips each line; `added` is empty in
    // that case.
    if (index != layout.last_header) continue;
    for (const std::string& line : added) {
      out += line;
      out += '\n';
    }
  }
  return out;
}

}  // namespace yunfan

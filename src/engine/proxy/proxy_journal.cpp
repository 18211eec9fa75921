/*
 * Turns a proxy recovery record into text and back. The format has no field names: the encoder
 * writes values in a fixed order and the decoder must read them in that same order, so a change to
 * one side needs the same change on the other. A small reader moves a single offset through the
 * bytes, and the first field that fails ends the decoding with no record. After the last field the
 * decoder also checks that nothing follows and that the stored server text agrees with the stored
 * port.
 */
#include "engine/proxy/proxy_journal.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "engine/proxy/tcp_port.h"

namespace yunfan {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int kCurrentVersion = 2;
constexpr int kVersionWithPlasma = 3;
constexpr int kVersionWithoutPort = 1;
constexpr std::uint64_t kMaxDword = 0xFFFFFFFF;

// Escapes only quotes and backslashes, the two characters ReadQuoted treats specially: a"b becomes
// "a\"b". Line breaks are written as they are.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char character : text) {
    if (character == '"' || character == '\\') out += '\\';
    out += character;
  }
  out += '"';
  return out;
}

// The value is written even when absent, giving for example `0 ""`, so the number of fields does
// not depend on the flags.
std::string Flagged(bool present, std::string_view value) {
  return (present ? "1 " : "0 ") + std::string(value);
}

// Rejects truncated sequences, stray continuation bytes, surrogates, values above 0x10FFFF and
// overlong forms. C3 A9 decodes as (3 << 6) | 0x29 = 0xE9 and passes; C0 80 decodes to 0, below
// the two-byte minimum of 0x80, and fails.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07;
      minimum = 0x10000;
    } else {
      return false;
    }
    // Must come before the loop, which reads `length - 1` bytes past the lead without checking the
    // end again.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto continuation = static_cast<unsigned char>(text[i + k]);
      if ((continuation & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (continuation & 0x3F);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point < minimum || code_point > 0x10FFFF || surrogate) return false;
    i += length;
  }
  return true;
}

// Reads the journal's whitespace-separated fields in order. Every field must be followed by
// whitespace or the end of the input, so "1x" or "\"a\"\"b\"" is not taken for two fields.
class JournalReader {
 public:
  explicit JournalReader(std::string_view bytes) : bytes_(bytes) {}

  // A decimal number of at most `maximum`, digits only.
  bool ReadNumber(std::uint64_t maximum, std::uint64_t* value) {
    SkipWhitespace();
    const std::size_t start = offset_;
    while (offset_ < bytes_.size() && bytes_[offset_] >= '0' && bytes_[offset_] <= '9') ++offset_;
    if (offset_ == start || !AtFieldEnd()) return false;
    const char* first = bytes_.data() + start;
    const char* last = bytes_.data() + offset_;
    // from_chars reports an error for digits that overflow 64 bits, so a huge number fails instead
    // of wrapping to a small one that would pass the maximum.
    const auto [end, error] = std::from_chars(first, last, *value);
    return error == std::errc() && end == last && *value <= maximum;
  }

  bool ReadFlag(bool* flag) {
    std::uint64_t value = 0;
    if (!ReadNumber(/*maximum=*/1, &value)) return false;
    *flag = value == 1;
    return true;
  }

  // A double-quoted text in which a backslash takes the next character literally.
  bool ReadQuoted(std::string* text) {
    SkipWhitespace();
    if (offset_ >= bytes_.size() || bytes_[offset_] != '"') return false;
    ++offset_;
    text->clear();
    while (offset_ < bytes_.size()) {
      const char character = bytes_[offset_++];
      // An escaped quote never gets here, since the branch below consumes it together with its
      // backslash. UTF-8 is checked on the unescaped text.
      if (character == '"') return AtFieldEnd() && IsValidUtf8(*text);
      if (character == '\\') {
        // A backslash as the very last byte has no character to take.
        if (offset_ >= bytes_.size()) return false;
        text->push_back(bytes_[offset_++]);
        continue;
      }
      text->push_back(character);
    }
    return false;  // no closing quote
  }

  bool AtEndAfterWhitespace() {
    SkipWhitespace();
    return offset_ == bytes_.size();
  }

 private:
  static bool IsWhitespace(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\v' ||
           character == '\f' || character == '\r';
  }
  void SkipWhitespace() {
    while (offset_ < bytes_.size() && IsWhitespace(bytes_[offset_])) ++offset_;
  }
  bool AtFieldEnd() const { return offset_ == bytes_.size() || IsWhitespace(bytes_[offset_]); }

  std::string_view bytes_;
  std::size_t offset_ = 0;
};

// Reads the fields in the order EncodeProxyJournal writes them. On failure `keys` may be half
// filled, so the caller must drop the whole record.
bool ReadPlasmaKeys(JournalReader& reader, PlasmaProxyKeys* keys) {
  if (!reader.ReadFlag(&keys->file_present) || !reader.ReadFlag(&keys->group_present)) {
    return false;
  }
  for (auto& line : keys->lines) {
    bool present = false;
    std::string text;
    // Flag and text are both read even for an absent key; skipping the text would leave the reader
    // in front of the wrong field.
    if (!reader.ReadFlag(&present) || !reader.ReadQuoted(&text)) return false;
    // A line break inside would end the key's line early and start another one.
    if (text.find('\n') != std::string::npos) return false;
    // Text beside a 0 flag is dropped, and the key stays nullopt.
    if (present) line = std::move(text);
  }
  return true;
}

}  // namespace

std::string ProxyServerString(int port) {
  const std::string decimal = std::to_string(port);
  return "http=127.0.0.1:" + decimal + ";https=127.0.0.1:" + decimal;
}

// The order of the entries is the file format. For an absent value the number or text held in the
// record is still written beside its 0 flag.
std::string EncodeProxyJournal(const ProxyJournalRecord& record) {
  const ProxySnapshot& saved = record.saved;
  // Without Plasma keys the record stays version 2, which every earlier reader still takes.
  std::vector<std::string> lines = {
      std::to_string(saved.plasma ? kVersionWithPlasma : kCurrentVersion),
      std::to_string(record.port),
      Flagged(saved.has_proxy_enable, std::to_string(saved.proxy_enable)),
      Flagged(saved.has_proxy_server, Quoted(saved.proxy_server)),
      Flagged(saved.has_auto_config_url, Quoted(saved.auto_config_url)),
      Quoted(record.applied_server),
  };
  if (saved.plasma) {
    // Flagged serves here to put two flags on one line: "1 0" means that the file existed but the
    // group did not.
    lines.push_back(Flagged(saved.plasma->file_present, saved.plasma->group_present ? "1" : "0"));
    for (const auto& line : saved.plasma->lines) {
      lines.push_back(Flagged(line.has_value(), Quoted(line.value_or(""))));
    }
  }
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += kLineEnd;
  }
  return out;
}

std::optional<ProxyJournalRecord> DecodeProxyJournal(std::string_view bytes) {
  if (bytes.size() > kMaxProxyJournalSize) return std::nullopt;
  JournalReader reader(bytes);
  std::uint64_t version = 0;
  if (!reader.ReadNumber(kMaxDword, &version)) return std::nullopt;
  if (version != kVersionWithoutPort && version != kCurrentVersion &&
      version != kVersionWithPlasma) {
    return std::nullopt;
  }

  // A version 1 journal has no port line, so this default stands and the next field read is
  // already the enable flag.
  std::uint64_t port = kDefaultProxyPort;
  if (version != kVersionWithoutPort && !reader.ReadNumber(kMaxTcpPort, &port)) return std::nullopt;
  // ReadNumber checks only the upper bound, so zero has to be refused here.
  if (port == 0) return std::nullopt;

  ProxyJournalRecord record;
  record.port = static_cast<int>(port);
  ProxySnapshot& saved = record.saved;
  std::uint64_t proxy_enable = 0;
  // The reads run left to right and stop at the first failure, so their order in this condition is
  // the order of the fields in the file.
  if (!reader.ReadFlag(&saved.has_proxy_enable) || !reader.ReadNumber(kMaxDword, &proxy_enable) ||
      !reader.ReadFlag(&saved.has_proxy_server) || !reader.ReadQuoted(&saved.proxy_server) ||
      !reader.ReadFlag(&saved.has_auto_config_url) || !reader.ReadQuoted(&saved.auto_config_url) ||
      !reader.ReadQuoted(&record.applied_server)) {
    return std::nullopt;
  }
  // emplace() makes the optional hold a value before its fields are read. It runs for version 3
  // only, so a decoded record encodes to the Plasma format exactly when it came from one.
  if (version == kVersionWithPlasma && !ReadPlasmaKeys(reader, &saved.plasma.emplace())) {
    return std::nullopt;
  }
  if (!reader.AtEndAfterWhitespace()) return std::nullopt;
  if (record.applied_server != ProxyServerString(record.port)) return std::nullopt;

  // An absent value carries nothing, whatever the file put beside its flag.
  saved.proxy_enable = saved.has_proxy_enable ? static_cast<std::uint32_t>(proxy_enable) : 0;
  if (!saved.has_proxy_server) saved.proxy_server.clear();
  if (!saved.has_auto_config_url) saved.auto_config_url.clear();
  return record;
}

}  // namespace yunfan

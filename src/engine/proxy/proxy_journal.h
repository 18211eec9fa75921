#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/proxy/proxy_snapshot.h"

namespace yunfan {

// The port a journal without a port line (format version 1) speaks of.
inline constexpr int kDefaultProxyPort = 7897;
// A journal file is never larger than this; a larger one is not a journal.
inline constexpr std::size_t kMaxProxyJournalSize = 65536;

// What the recovery journal remembers between processes.
struct ProxyJournalRecord {
  int port = kDefaultProxyPort;
  ProxySnapshot saved;
  std::string applied_server;  // the ProxyServer value this program wrote

  friend bool operator==(const ProxyJournalRecord&, const ProxyJournalRecord&) = default;
};

// The ProxyServer value that sends HTTP and HTTPS to 127.0.0.1:`port`.
std::string ProxyServerString(int port);

// The record as format version 2: six CRLF-terminated lines, texts in quoted form. A record
// with Plasma keys is format version 3: the same six lines, then the file and group flags ("0"
// or "1", one space between) and one line per key, its flag and its whole line quoted.
std::string EncodeProxyJournal(const ProxyJournalRecord& record);

// Reads a journal of format version 1, 2 or 3; nullopt unless it is well formed, holds a port in
// 1..65535 and its applied server is the one built from that port. Never reads past `bytes`.
std::optional<ProxyJournalRecord> DecodeProxyJournal(std::string_view bytes);

}  // namespace yunfan

// Feeds arbitrary bytes to the proxy recovery journal reader, as a crash or another process
// might leave them. A record it accepts must survive writing and reading back unchanged, and
// must name the server string of its own port.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/proxy/proxy_journal.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto record = yunfan::DecodeProxyJournal(bytes);
  if (!record) return 0;
  Check(record->port >= 1 && record->port <= 65535);
  Check(record->applied_server == yunfan::ProxyServerString(record->port));
  const std::string written = yunfan::EncodeProxyJournal(*record);
  // The written form may be longer than a terse input (CRLF line ends, a port line for version
  // 1), so a record close to the size limit is not read back.
  if (written.size() <= yunfan::kMaxProxyJournalSize) {
    Check(yunfan::DecodeProxyJournal(written) == record);
  }
  return 0;
}

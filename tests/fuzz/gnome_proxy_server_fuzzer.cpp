// The GNOME proxy children saved as one text and restored from it: whatever the children hold,
// the round trip must give them back exactly, and any text the parser accepts must survive
// composing and parsing again unchanged.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/proxy/gnome_proxy_server.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);

  yunfan::GnomeProxyEndpoints endpoints;
  for (yunfan::GnomeProxyEndpoint& endpoint : endpoints) {
    if (input.ConsumeBool()) endpoint.host = input.ConsumeRandomLengthString(64);
    if (input.ConsumeBool()) endpoint.port = input.ConsumeIntegralInRange(0, 65535);
  }
  const auto composed = yunfan::ComposeGnomeProxyServer(endpoints);
  const bool any_value =
      endpoints[0].host || endpoints[0].port || endpoints[1].host || endpoints[1].port;
  Check(composed.has_value() == any_value);
  Check(yunfan::ParseGnomeProxyServer(composed.value_or("")) == endpoints);

  const std::string text = input.ConsumeRemainingBytesAsString();
  if (const auto parsed = yunfan::ParseGnomeProxyServer(text)) {
    const auto again = yunfan::ComposeGnomeProxyServer(*parsed);
    Check(yunfan::ParseGnomeProxyServer(again.value_or("")) == parsed);
  }
  return 0;
}

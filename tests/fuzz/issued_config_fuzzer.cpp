// A config-issue answer with its optional video-routing block. What is accepted must write back
// to JSON that reads the same, and reach the channel as a value that survives its codec.

#include <nlohmann/json.hpp>

#include "app_fuzz_support.h"
#include "codec/value_codec.h"
#include "features/vpn/domain/encodable_json.h"
#include "features/vpn/domain/issued_config.h"
#include "features/vpn/domain/video_routing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = fuzz::Json(data, size);
  if (!decoded) return 0;

  if (const auto routing = VideoRouting::tryParse(*decoded)) {
    fuzz::Check(VideoRouting::tryParse(fuzz::Reread(routing->toJson())) == routing);
  }

  // The repository lets the JSON library refuse anything but an object.
  if (!decoded->is_object()) return 0;
  std::optional<IssuedConfig> issued;
  if (!fuzz::Decodes([&] { issued.emplace(IssuedConfig::fromJson(*decoded)); })) return 0;
  fuzz::Check(!issued->peerId().isEmpty());
  fuzz::Check(IssuedConfig::fromJson(fuzz::Reread(issued->toJson())) == *issued);

  const yunfan::EncodableValue value = encodableFromJson(issued->config().toJson());
  const auto again = yunfan::DecodeValue(yunfan::EncodeValue(value));
  fuzz::Check(again && *again.value == value);
  return 0;
}

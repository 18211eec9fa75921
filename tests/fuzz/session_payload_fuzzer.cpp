// A sign-in answer as the session is read from it ({"user": …, "tokens": …}, bare or inside
// "data"), and stored tokens. What is accepted must write back to JSON that reads the same.

#include <nlohmann/json.hpp>

#include "app_fuzz_support.h"
#include "core/network/api_envelope.h"
#include "features/auth/domain/current_user.h"
#include "features/auth/domain/session_tokens.h"

namespace {

template <typename Type>
void RoundTrip(const nlohmann::json& json) {
  std::optional<Type> read;
  if (!fuzz::Decodes([&] { read.emplace(Type::fromJson(json)); })) return;
  fuzz::Check(Type::fromJson(fuzz::Reread(read->toJson())) == *read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = fuzz::Json(data, size);
  if (!decoded || !decoded->is_object()) return 0;
  RoundTrip<SessionTokens>(*decoded);
  const nlohmann::json payload = ApiEnvelope::dataObject(*decoded);
  if (const auto user = payload.find("user"); user != payload.end() && user->is_object()) {
    RoundTrip<CurrentUser>(*user);
  }
  if (const auto tokens = payload.find("tokens"); tokens != payload.end() && tokens->is_object()) {
    RoundTrip<SessionTokens>(*tokens);
  }
  return 0;
}

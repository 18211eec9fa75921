#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "context.h"

namespace yunfan::devserver {

// Who sent an authorised request: the account and the installation its session was opened on.
struct Caller {
  std::int64_t session_id;
  std::string user_id;
  std::string device_id;
};

// Sessions: opaque random tokens kept only as hashes. Access tokens expire; refresh tokens
// rotate on every use, and presenting a spent one revokes its whole session (a stolen copy and
// the owner cannot both go on).
//
// Each function runs inside the caller's Transaction.

// A new session for `user_id` on `device_id`; returns the "tokens" object.
nlohmann::json OpenSession(Context& context, const std::string& user_id,
                           const std::string& device_id);

// The caller of a request with the header value `authorization` ("Bearer " + access token);
// raises ServiceError 401 for a missing, unknown, expired or revoked token.
Caller Authenticate(Context& context, std::string_view authorization);

// New tokens for a valid refresh token; raises ServiceError 401 otherwise.
nlohmann::json RefreshSession(Context& context, const std::string& refresh_token);

void RevokeSession(Context& context, std::int64_t session_id);
// Every session of the account, or only those opened on `device_id` when it is given.
void RevokeSessions(Context& context, const std::string& user_id, const std::string* device_id);

}  // namespace yunfan::devserver

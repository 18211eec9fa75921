/*
 * Issues, checks, rotates and revokes login sessions, each held as one row of `sessions` that
 * stores token hashes and expiry times. The plain tokens leave only in the JSON that OpenSession
 * and RefreshSession return. A request's access token goes through Authenticate, which turns it
 * into a Caller; a refresh token goes through RefreshSession, which replaces both tokens in the
 * same row. All times come from Now, so an advanced service clock expires tokens too.
 */
#include "auth.h"

#include <nlohmann/json.hpp>

#include "clock.h"
#include "crypto.h"
#include "database.h"
#include "service_error.h"

namespace yunfan::devserver {

namespace {

constexpr std::string_view kBearer = "Bearer ";

// Being [[noreturn]], a call ends the function, so code after a check can rely on the row it
// tested.
[[noreturn]] void Unauthorized(const std::string& message) {
  throw ServiceError(401, "unauthorized", message);
}

nlohmann::json TokensJson(const std::string& access, const std::string& refresh,
                          std::int64_t access_expires_at) {
  return {{"access_token", access},
          {"refresh_token", refresh},
          {"access_expires_at", IsoText(access_expires_at)}};
}

}  // namespace

nlohmann::json OpenSession(Context& context, const std::string& user_id,
                           const std::string& device_id) {
  const std::int64_t now = Now(context.database);
  const std::string access = NewToken("yfa_");
  const std::string refresh = NewToken("yfr_");
  const std::int64_t access_expires_at = now + context.options.access_token_seconds;
  context.database.Execute(
      "INSERT INTO sessions (user_id, device_id, access_hash, access_expires_at, refresh_hash, "
      "refresh_expires_at) VALUES (?, ?, ?, ?, ?, ?)",
      user_id, device_id, TokenHash(access), access_expires_at, TokenHash(refresh),
      now + context.options.refresh_token_seconds);
  return TokensJson(access, refresh, access_expires_at);
}

Caller Authenticate(Context& context, std::string_view authorization) {
  // The scheme match is case-sensitive, and a header of just "Bearer " is turned away before any
  // query.
  if (!authorization.starts_with(kBearer) || authorization.size() == kBearer.size()) {
    Unauthorized("Sign in to continue.");
  }
  const std::string token(authorization.substr(kBearer.size()));
  Statement row = context.database.Query(
      "SELECT id, user_id, device_id, access_expires_at, revoked_at FROM sessions "
      "WHERE access_hash = ?",
      TokenHash(token));
  // Step has to run first, as it loads the row; column 4, `revoked_at`, is NULL while the session
  // is live.
  if (!row.Step() || row.OptionalInteger(4)) Unauthorized("Your session is no longer valid.");
  // The expiry second itself is already too late: with 1000 stored, the token passes at 999 and
  // fails at 1000.
  if (row.Integer(3) <= Now(context.database)) Unauthorized("Your session has expired.");
  return Caller{row.Integer(0), row.Text(1), row.Text(2)};
}

nlohmann::json RefreshSession(Context& context, const std::string& refresh_token) {
  const std::string hash = TokenHash(refresh_token);
  Statement spent =
      context.database.Query("SELECT session_id FROM spent_refresh_tokens WHERE hash = ?", hash);
  // Spent hashes are looked up first because rotation overwrites `refresh_hash`: a reused token
  // would otherwise look merely unknown and its session would stay live. The revocation lasts only
  // if the surrounding Transaction is committed even though this path throws.
  if (spent.Step()) {
    RevokeSession(context, spent.Integer(0));
    Unauthorized("This refresh token was already used; the session has been revoked.");
  }
  Statement row = context.database.Query(
      "SELECT id, refresh_expires_at, revoked_at FROM sessions WHERE refresh_hash = ?", hash);
  if (!row.Step() || row.OptionalInteger(2)) Unauthorized("Your session is no longer valid.");
  const std::int64_t now = Now(context.database);
  if (row.Integer(1) <= now) Unauthorized("Your session has expired.");
  const std::int64_t session_id = row.Integer(0);

  const std::string access = NewToken("yfa_");
  const std::string refresh = NewToken("yfr_");
  const std::int64_t access_expires_at = now + context.options.access_token_seconds;
  // Records the old hash before the UPDATE replaces it, which is what lets a later reuse be traced
  // to this session. The UPDATE also replaces `access_hash`, so the previous access token stops
  // working at once, even if unexpired.
  context.database.Execute("INSERT INTO spent_refresh_tokens (hash, session_id) VALUES (?, ?)",
                           hash, session_id);
  context.database.Execute(
      "UPDATE sessions SET access_hash = ?, access_expires_at = ?, refresh_hash = ?, "
      "refresh_expires_at = ? WHERE id = ?",
      TokenHash(access), access_expires_at, TokenHash(refresh),
      now + context.options.refresh_token_seconds, session_id);
  return TokensJson(access, refresh, access_expires_at);
}

void RevokeSession(Context& context, std::int64_t session_id) {
  // The `revoked_at IS NULL` condition keeps the first revocation time when a session is revoked
  // again.
  context.database.Execute("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
                           Now(context.database), session_id);
}

void RevokeSessions(Context& context, const std::string& user_id, const std::string* device_id) {
  const std::int64_t now = Now(context.database);
  if (device_id == nullptr) {
    context.database.Execute(
        "UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL", now,
        user_id);
    return;
  }
  context.database.Execute(
      "UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND device_id = ? AND "
      "revoked_at IS NULL",
      now, user_id, *device_id);
}

}  // namespace yunfan::devserver

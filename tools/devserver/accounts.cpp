/*
 * Keeps the accounts, the mailed codes and the passwords in the database. SendCode stores a hashed
 * code per address and purpose and ConsumeCode checks it and uses it up; registration and password
 * reset are both built on this pair. Register and Login finish in SignedIn, which pairs the
 * account's JSON with a newly opened session. Input is checked before any code is used up, and
 * refusals are raised as ServiceError with an HTTP status. Addresses are looked up as given, so
 * callers should pass them through NormalizeEmail first.
 */
#include "accounts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "auth.h"
#include "clock.h"
#include "crypto.h"
#include "database.h"
#include "log.h"
#include "membership.h"
#include "service_error.h"

namespace yunfan::devserver {

namespace {

constexpr int kCodeDigits = 6;
constexpr std::int64_t kRegistrationCodeSeconds = 10 * 60;
constexpr std::int64_t kResetCodeSeconds = 15 * 60;
// Registering grants a trial week, as the registration page promises.
constexpr std::int64_t kSignupTrialDays = 7;
// Six digits fall to guessing unless a code dies after a few wrong tries.
constexpr int kMaxCodeAttempts = 5;
constexpr std::size_t kMinPasswordLength = 8;
constexpr std::size_t kMaxPasswordLength = 128;
constexpr std::size_t kMaxEmailLength = 254;

// A light shape check, not full address syntax: exactly one @ with something on both sides, and no
// spaces or control characters. "a@b" passes; "@b", "a@" and "a@b@c" do not.
void RequireValidEmail(const std::string& email) {
  const std::size_t at = email.find('@');
  // The npos test has to stand beside the position tests: npos + 1 wraps to 0, so without it a
  // text with no @ would pass them. The cast to unsigned char keeps bytes above 127 from turning
  // negative and being refused as control characters.
  const bool valid = !email.empty() && email.size() <= kMaxEmailLength && at != std::string::npos &&
                     at > 0 && at + 1 < email.size() &&
                     email.find('@', at + 1) == std::string::npos &&
                     std::none_of(email.begin(), email.end(),
                                  [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  if (!valid) throw ServiceError(422, "invalid_email", "Enter a valid e-mail address.");
}

void RequireValidPassword(const std::string& password) {
  if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength) {
    throw ServiceError(422, "invalid_password",
                       "The password needs a minimum of 8 characters and at most 128.");
  }
}

// There is one row per address and purpose, so a new request replaces the earlier code and starts
// its tries at zero. The row holds just the hash; the readable code goes to the outbox and the
// log, where a developer picks it up.
void SendCode(Context& context, const std::string& email, const std::string& purpose,
              std::int64_t lifetime) {
  const std::int64_t now = Now(context.database);
  const std::string code = RandomDigits(kCodeDigits);
  context.database.Execute(
      "INSERT INTO mail_codes (email, purpose, code_hash, expires_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (email, purpose) DO UPDATE SET code_hash = excluded.code_hash, "
      "expires_at = excluded.expires_at, attempts = 0",
      email, purpose, TokenHash(code), now + lifetime);
  context.database.Execute(
      "INSERT INTO outbox (recipient, purpose, code, sent_at) VALUES (?, ?, ?, ?)", email, purpose,
      code, now);
  LogLine("mail to " + email + ": " + purpose + " code " + code);
}

// True when `code` is the live code of `email` for `purpose`; a match uses it up, a miss
// counts against it.
bool ConsumeCode(Context& context, const std::string& email, const std::string& purpose,
                 const std::string& code) {
  Statement row = context.database.Query(
      "SELECT code_hash, expires_at, attempts FROM mail_codes WHERE email = ? AND purpose = ?",
      email, purpose);
  if (!row.Step()) return false;
  // A code is dead from the very second it expires: one sent at 1000 for 600 seconds works up to
  // 1599. Tries 0 to 4 are live, so after five misses even the right code is refused.
  const bool live = row.Integer(1) > Now(context.database) && row.Integer(2) < kMaxCodeAttempts;
  if (live && row.Text(0) == TokenHash(code)) {
    context.database.Execute("DELETE FROM mail_codes WHERE email = ? AND purpose = ?", email,
                             purpose);
    return true;
  }
  // Reached for a wrong code and also for a right one that is expired or worn out.
  context.database.Execute(
      "UPDATE mail_codes SET attempts = attempts + 1 WHERE email = ? AND purpose = ?", email,
      purpose);
  return false;
}

std::optional<std::string> UserIdByEmail(Context& context, const std::string& email) {
  Statement row = context.database.Query("SELECT id FROM users WHERE email = ?", email);
  if (!row.Step()) return std::nullopt;
  return row.Text(0);
}

nlohmann::json SignedIn(Context& context, const std::string& user_id,
                        const std::string& device_id) {
  return {{"user", UserJson(context, user_id)},
          {"tokens", OpenSession(context, user_id, device_id)}};
}

}  // namespace

std::string NormalizeEmail(const std::string& email) {
  const auto first = email.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  std::string out = email.substr(first, email.find_last_not_of(" \t\r\n") - first + 1);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

void RequestRegistrationCode(Context& context, const std::string& email) {
  RequireValidEmail(email);
  if (UserIdByEmail(context, email)) {
    throw ServiceError(409, "email_taken", "This e-mail address is already registered.");
  }
  SendCode(context, email, "registration", kRegistrationCodeSeconds);
}

nlohmann::json Register(Context& context, const std::string& email, const std::string& password,
                        const std::string& code, const std::string& device_id) {
  RequireValidEmail(email);
  RequireValidPassword(password);
  // Checked again although the code request did so, because the address may have been registered
  // since the code was sent.
  if (UserIdByEmail(context, email)) {
    throw ServiceError(409, "email_taken", "This e-mail address is already registered.");
  }
  // Comes after the other checks, so that a password of the wrong length doesn't cost the user the
  // code.
  if (!ConsumeCode(context, email, "registration", code)) {
    throw ServiceError(422, "invalid_verification_code",
                       "The verification code is wrong or has expired.");
  }
  const std::string user_id = "usr_" + Hex(RandomBytes(8));
  context.database.Execute(
      "INSERT INTO users (id, email, password_hash, created_at) VALUES (?, ?, ?, ?)", user_id,
      email, HashPassword(password, context.options.password_iterations), Now(context.database));
  // Needs the user row inserted above, and has to precede SignedIn so that the returned user
  // already shows the trial's expiry.
  ExtendMembership(context, user_id, kSignupTrialDays, std::nullopt);
  LogLine("registered " + email + " as " + user_id);
  return SignedIn(context, user_id, device_id);
}

nlohmann::json Login(Context& context, const std::string& email, const std::string& password,
                     const std::string& device_id) {
  Statement row =
      context.database.Query("SELECT id, password_hash FROM users WHERE email = ?", email);
  // An unknown address and a wrong password give the same error, so the answer doesn't tell which
  // one was wrong. The hash is read only once Step has found a row.
  if (!row.Step() || !VerifyPassword(password, row.Text(1))) {
    throw ServiceError(401, "invalid_credentials", "Invalid email or password.");
  }
  return SignedIn(context, row.Text(0), device_id);
}

// A missing row is answered with 401 and not 404, so a client whose account is gone is treated as
// signed out. Empty plan and expiry columns are left out of the object instead of being sent as
// null.
nlohmann::json UserJson(Context& context, const std::string& user_id) {
  Statement row = context.database.Query(
      "SELECT id, email, status, plan_id, expires_at FROM users WHERE id = ?", user_id);
  if (!row.Step()) throw ServiceError(401, "unauthorized", "This account no longer exists.");
  nlohmann::json user = {{"id", row.Text(0)}, {"email", row.Text(1)}, {"status", row.Text(2)}};
  if (const auto plan = row.OptionalText(3)) user["plan_id"] = *plan;
  if (const auto expires = row.OptionalInteger(4)) user["expires_at"] = IsoText(*expires);
  return user;
}

std::string AccountIdForEmail(Context& context, const std::string& email) {
  const std::optional<std::string> user_id = UserIdByEmail(context, email);
  if (!user_id) throw ServiceError(404, "not_found", "No account has this e-mail address.");
  return *user_id;
}

// Returns normally for an unknown address, so the caller can't tell it from a known one; just the
// log records the difference.
void RequestPasswordReset(Context& context, const std::string& email) {
  RequireValidEmail(email);
  if (!UserIdByEmail(context, email)) {
    LogLine("password reset asked for unknown address " + email + "; nothing sent");
    return;
  }
  SendCode(context, email, "password_reset", kResetCodeSeconds);
}

void ResetPassword(Context& context, const std::string& code, const std::string& password) {
  // Checked first, so a refused password leaves the code usable for another try.
  RequireValidPassword(password);
  // The client sends only the code, so find the address it was mailed to; a wrong guess counts
  // against every live code, which keeps guessing as hard as with the address.
  Statement rows = context.database.Query(
      "SELECT email FROM mail_codes WHERE purpose = 'password_reset' AND code_hash = ?",
      TokenHash(code));
  std::optional<std::string> email;
  if (rows.Step()) email = rows.Text(0);
  // The query matches on the hash alone and can find an expired or worn-out code. ConsumeCode
  // makes the final decision and deletes the row on success.
  if (!email || !ConsumeCode(context, *email, "password_reset", code)) {
    context.database.Execute(
        "UPDATE mail_codes SET attempts = attempts + 1 WHERE purpose = 'password_reset'");
    throw ServiceError(422, "invalid_reset_code", "The reset code is wrong or has expired.");
  }
  // RequestPasswordReset stores a code only after finding the account, and the dereference relies
  // on that account still existing.
  const std::string user_id = *UserIdByEmail(context, *email);
  context.database.Execute("UPDATE users SET password_hash = ? WHERE id = ?",
                           HashPassword(password, context.options.password_iterations), user_id);
  RevokeSessions(context, user_id, nullptr);
  LogLine("password reset for " + *email + "; every session ended");
}

// Messages stay listed after their code is used or replaced, since ConsumeCode deletes from
// mail_codes and not from the outbox. The descending id puts the newest first, which MailedCode in
// the tests depends on.
nlohmann::json Outbox(Context& context, const std::string& email) {
  Statement rows = context.database.Query(
      "SELECT recipient, purpose, code, sent_at FROM outbox WHERE recipient = ? ORDER BY id DESC",
      email);
  // Starts as an explicit array so that an address without mail gives [] and not null.
  nlohmann::json messages = nlohmann::json::array();
  while (rows.Step()) {
    messages.push_back({{"to", rows.Text(0)},
                        {"purpose", rows.Text(1)},
                        {"code", rows.Text(2)},
                        {"sent_at", IsoText(rows.Integer(3))}});
  }
  return messages;
}

}  // namespace yunfan::devserver

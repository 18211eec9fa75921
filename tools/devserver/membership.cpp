/*
 * Stores a membership as an end time on the user's row and compares it with the service clock on
 * each check, so nothing has to run when one lapses. Redeem codes and the free week first record
 * their use, then go through ExtendMembership and answer from the row read back. The device limit
 * depends on the same end time. Because use is recorded before the extension, a failure in between
 * must roll back the caller's transaction or the claim is spent for nothing.
 */
#include "membership.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "clock.h"
#include "crypto.h"
#include "database.h"
#include "service_error.h"

namespace yunfan::devserver {

namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 3600;
constexpr std::int64_t kFreeDeviceLimit = 2;
constexpr std::int64_t kFreeWeekDays = 7;
constexpr std::int64_t kMaxRedeemDays = 3650;
// No 0/O or 1/I, so a code read aloud or typed from a screenshot is not ambiguous.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// The plan an extension names when the account has none of its own.
constexpr char kTrialPlan[] = "trial";

// Drops spaces and tabs and raises letters, but keeps hyphens: " yf-abcd-efgh-jk23" becomes
// "YF-ABCD-EFGH-JK23". MintRedeemCode hashes its code without this step, so minted codes must
// already be in this form or they could not be found again.
std::string NormalizeCode(const std::string& code) {
  std::string out;
  for (const char c : code) {
    if (c == ' ' || c == '\t') continue;
    // The cast matters: toupper is undefined for a negative char, which bytes beyond ASCII can be.
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// The account's plan, or the trial plan when it has none.
std::string PlanOrTrial(Context& context, const std::string& user_id) {
  Statement row = context.database.Query("SELECT plan_id FROM users WHERE id = ?", user_id);
  if (row.Step()) {
    if (auto plan = row.OptionalText(0)) return *plan;
  }
  return kTrialPlan;
}

nlohmann::json RedeemResultJson(Context& context, const std::string& user_id,
                                const nlohmann::json& code, const std::string& plan_name) {
  Statement row =
      context.database.Query("SELECT plan_id, expires_at FROM users WHERE id = ?", user_id);
  // The result needs no check: both callers have just run ExtendMembership, which throws for an
  // unknown account and fills both columns.
  row.Step();
  return {{"code", code},
          {"plan_id", row.Text(0)},
          {"plan_name", plan_name},
          {"expires_at", IsoText(row.Integer(1))}};
}

}  // namespace

nlohmann::json PlanCatalogue(Context& context) {
  Statement rows = context.database.Query(
      "SELECT id, name, duration_days, price_cents, max_devices FROM plans ORDER BY position");
  // Starts as an array so that an empty table reads as [] and not null.
  nlohmann::json plans = nlohmann::json::array();
  while (rows.Step()) {
    plans.push_back({{"id", rows.Text(0)},
                     {"name", rows.Text(1)},
                     {"duration_days", rows.Integer(2)},
                     {"price_cents", rows.Integer(3)},
                     {"currency", "USDT"},
                     {"max_devices", rows.Integer(4)}});
  }
  return plans;
}

void ExtendMembership(Context& context, const std::string& user_id, std::int64_t days,
                      const std::optional<std::string>& plan_id) {
  const std::int64_t now = Now(context.database);
  Statement row = context.database.Query("SELECT expires_at FROM users WHERE id = ?", user_id);
  if (!row.Step()) throw ServiceError(404, "not_found", "No such account.");
  // Time left is kept. With now = 1000000 and an end of 1086400, 7 days (604800 s) lead to
  // 1691200; a lapsed or null end leads to 1604800.
  const std::int64_t start = std::max(now, row.OptionalInteger(0).value_or(now));
  // Without a given plan a lapsed account gets its last plan back, and with it that plan's device
  // limit.
  const std::string plan = plan_id ? *plan_id : PlanOrTrial(context, user_id);
  context.database.Execute("UPDATE users SET expires_at = ?, plan_id = ? WHERE id = ?",
                           start + days * kSecondsPerDay, plan, user_id);
}

void EndMembership(Context& context, const std::string& user_id) {
  // The service's clock only ever runs ahead of the machine's, and clients compare with their
  // own clock: ending by the machine's leaves the membership lapsed for both.
  const std::int64_t ended = MachineNow() - 1;
  if (!context.database.Query("SELECT 1 FROM users WHERE id = ?", user_id).Step()) {
    throw ServiceError(404, "not_found", "No such account.");
  }
  // min keeps an earlier end from moving later, and in SQLite it yields NULL for a NULL end, so an
  // account without a membership stays that way.
  context.database.Execute("UPDATE users SET expires_at = min(expires_at, ?) WHERE id = ?", ended,
                           user_id);
}

bool MembershipActive(Context& context, const std::string& user_id) {
  Statement row = context.database.Query("SELECT expires_at FROM users WHERE id = ?", user_id);
  // The end second itself no longer counts as active. An unknown account or a null end gives
  // false, not an error.
  return row.Step() && row.OptionalInteger(0).value_or(0) > Now(context.database);
}

std::int64_t DeviceLimit(Context& context, const std::string& user_id) {
  // Checked first because a lapsed account still names its plan, whose limit must no longer apply.
  if (!MembershipActive(context, user_id)) return kFreeDeviceLimit;
  Statement row = context.database.Query(
      "SELECT plans.max_devices FROM users JOIN plans ON plans.id = users.plan_id "
      "WHERE users.id = ?",
      user_id);
  return row.Step() ? row.Integer(0) : kFreeDeviceLimit;
}

nlohmann::json ApplyRedeemCode(Context& context, const std::string& user_id,
                               const std::string& code) {
  const std::string normalized = NormalizeCode(code);
  Statement row = context.database.Query(
      "SELECT days, redeemed_at FROM redeem_codes WHERE code_hash = ?", TokenHash(normalized));
  if (!row.Step()) throw ServiceError(404, "redeem_code_invalid", "This redeem code is not valid.");
  if (row.OptionalInteger(1)) {
    throw ServiceError(409, "redeem_code_used", "This redeem code has already been used.");
  }
  const std::int64_t days = row.Integer(0);
  // A non-null redeemed_at is what marks the code as used in the check above.
  context.database.Execute(
      "UPDATE redeem_codes SET redeemed_by = ?, redeemed_at = ? WHERE code_hash = ?", user_id,
      Now(context.database), TokenHash(normalized));
  ExtendMembership(context, user_id, days, std::nullopt);
  return RedeemResultJson(context, user_id, normalized, "兑换券 " + std::to_string(days) + " 天");
}

nlohmann::json ClaimFreeWeek(Context& context, const std::string& user_id) {
  Statement row =
      context.database.Query("SELECT free_week_claimed_at FROM users WHERE id = ?", user_id);
  // An unknown account passes this check and the update changes nothing; ExtendMembership then
  // raises the 404.
  if (row.Step() && row.OptionalInteger(0)) {
    throw ServiceError(409, "free_week_claimed", "The free week has already been claimed.");
  }
  context.database.Execute("UPDATE users SET free_week_claimed_at = ? WHERE id = ?",
                           Now(context.database), user_id);
  ExtendMembership(context, user_id, kFreeWeekDays, std::nullopt);
  return RedeemResultJson(context, user_id, nullptr, "免费体验 1 周");
}

std::string MintRedeemCode(Context& context, std::int64_t days) {
  if (days < 1 || days > kMaxRedeemDays) {
    throw ServiceError(422, "invalid_days", "A redeem code is worth 1 to 3650 days.");
  }
  // Twelve characters from an alphabet of 32 give 60 random bits. The plain code leaves only
  // through the return value.
  const std::string code = "YF-" + RandomText(kCodeAlphabet, 4) + "-" +
                           RandomText(kCodeAlphabet, 4) + "-" + RandomText(kCodeAlphabet, 4);
  context.database.Execute(
      "INSERT INTO redeem_codes (code_hash, days, created_at) VALUES (?, ?, ?)", TokenHash(code),
      days, Now(context.database));
  return code;
}

}  // namespace yunfan::devserver

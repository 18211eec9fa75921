/*
 * Keeps orders that go from pending to paid, expired or review, and from review to paid. Expiry is
 * applied on access: each public function turns overdue pending orders into expired before it
 * reads or changes one, so the status checks that follow can rely on the stored value. Order
 * answers all pass through OrderJson, after a write by reading the row back. Paying also extends
 * the membership, so both changes belong in one transaction.
 */
#include "orders.h"

#include <nlohmann/json.hpp>

#include "clock.h"
#include "crypto.h"
#include "database.h"
#include "log.h"
#include "membership.h"
#include "service_error.h"

namespace yunfan::devserver {

namespace {

constexpr std::int64_t kOrderSeconds = 30 * 60;
// One hundredth of one USDT in micro-USDT units.
constexpr std::int64_t kUnitsPerCent = 10000;
constexpr std::size_t kMaxRequestIdLength = 64;
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// OrderJson reads these columns by position, so the two must change together. The trailing space
// lets callers append their WHERE clause.
constexpr char kOrderColumns[] =
    "SELECT orders.id, orders.plan_id, plans.name, orders.status, orders.address, "
    "orders.amount_units, orders.received_units, orders.expires_at, orders.created_at "
    "FROM orders JOIN plans ON plans.id = orders.plan_id ";

// A pending order past its time can no longer be paid.
void ExpireOverdue(Context& context) {
  // Covers the orders of every account. One in review is left alone, so it can still be paid after
  // its time.
  context.database.Execute(
      "UPDATE orders SET status = 'expired' WHERE status = 'pending' AND expires_at <= ?",
      Now(context.database));
}

// Amounts stay text from column to JSON, so clients get exact digit strings even beyond 64 bits.
nlohmann::json OrderJson(const Statement& row) {
  return {{"id", row.Text(0)},
          {"plan_id", row.Text(1)},
          {"plan_name", row.Text(2)},
          {"status", row.Text(3)},
          {"payment_method", "usdt"},
          {"asset", "USDT"},
          {"network", "TRON"},
          {"address", row.Text(4)},
          {"amount_units", row.Text(5)},
          {"received_units", row.Text(6)},
          {"expires_at", IsoText(row.Integer(7))},
          {"created_at", IsoText(row.Integer(8))}};
}

// Matches the id alone, without an owner check; GetOrder is the lookup that also matches the
// account.
nlohmann::json OrderById(Context& context, const std::string& order_id) {
  Statement row =
      context.database.Query(std::string(kOrderColumns) + "WHERE orders.id = ?", order_id);
  if (!row.Step()) throw ServiceError(404, "order_not_found", "No such order.");
  return OrderJson(row);
}

}  // namespace

nlohmann::json CreateOrder(Context& context, const std::string& user_id, const std::string& plan_id,
                           const std::string& request_id, bool& created) {
  if (request_id.empty() || request_id.size() > kMaxRequestIdLength) {
    throw ServiceError(400, "invalid_request", "\"request_id\" must be 1 to 64 characters.");
  }
  ExpireOverdue(context);
  Statement existing = context.database.Query(
      "SELECT id, plan_id FROM orders WHERE user_id = ? AND request_id = ?", user_id, request_id);
  // A repeated request gets its stored order back in whatever state it is, even expired, so a
  // fresh order needs a new request id.
  if (existing.Step()) {
    if (existing.Text(1) != plan_id) {
      throw ServiceError(409, "request_id_reused",
                         "This request id was already used for another plan.");
    }
    created = false;
    return OrderById(context, existing.Text(0));
  }
  Statement plan = context.database.Query("SELECT price_cents FROM plans WHERE id = ?", plan_id);
  if (!plan.Step()) throw ServiceError(422, "unknown_plan", "There is no such plan.");
  // Read once, so the expiry lies exactly 1800 seconds after creation.
  const std::int64_t now = Now(context.database);
  const std::string order_id = "ord_" + Hex(RandomBytes(8));
  // The address has the 34-character shape of a TRON one but is random text. A price of 499 cents
  // is stored as "4990000" (499 * 10000).
  context.database.Execute(
      "INSERT INTO orders (id, user_id, request_id, plan_id, status, address, amount_units, "
      "created_at, expires_at) VALUES (?, ?, ?, ?, 'pending', ?, ?, ?, ?)",
      order_id, user_id, request_id, plan_id, "T" + RandomText(kBase58, 33),
      std::to_string(plan.Integer(0) * kUnitsPerCent), now, now + kOrderSeconds);
  LogLine("order " + order_id + " for plan " + plan_id + " awaits payment");
  created = true;
  return OrderById(context, order_id);
}

nlohmann::json GetOrder(Context& context, const std::string& user_id, const std::string& order_id) {
  ExpireOverdue(context);
  // The account is part of the condition, so another account's order looks the same as one that
  // does not exist.
  Statement row = context.database.Query(
      std::string(kOrderColumns) + "WHERE orders.id = ? AND orders.user_id = ?", order_id, user_id);
  if (!row.Step()) throw ServiceError(404, "order_not_found", "No such order.");
  return OrderJson(row);
}

nlohmann::json ListOrders(Context& context, const std::string& user_id) {
  ExpireOverdue(context);
  // The rowid settles the order of those created in the same second.
  Statement rows = context.database.Query(
      std::string(kOrderColumns) +
          "WHERE orders.user_id = ? ORDER BY orders.created_at DESC, orders.rowid DESC",
      user_id);
  nlohmann::json orders = nlohmann::json::array();
  while (rows.Step()) orders.push_back(OrderJson(rows));
  return orders;
}

nlohmann::json PayOrder(Context& context, const std::string& order_id) {
  ExpireOverdue(context);
  Statement row = context.database.Query(
      "SELECT orders.status, orders.user_id, orders.plan_id, plans.duration_days "
      "FROM orders JOIN plans ON plans.id = orders.plan_id WHERE orders.id = ?",
      order_id);
  if (!row.Step()) throw ServiceError(404, "order_not_found", "No such order.");
  const std::string status = row.Text(0);
  // Pending and in-review orders pass these two checks. Refusing a paid one keeps a repeated call
  // from extending the membership twice.
  if (status == "paid") throw ServiceError(409, "order_paid", "This order is already paid.");
  if (status == "expired") throw ServiceError(409, "order_expired", "This order has expired.");
  // Replaces any amount that ReviewOrder recorded with the full one.
  context.database.Execute(
      "UPDATE orders SET status = 'paid', received_units = amount_units, paid_at = ? "
      "WHERE id = ?",
      Now(context.database), order_id);
  ExtendMembership(context, row.Text(1), row.Integer(3), row.Text(2));
  LogLine("order " + order_id + " paid");
  return OrderById(context, order_id);
}

nlohmann::json ReviewOrder(Context& context, const std::string& order_id,
                           const std::string& received_units) {
  static constexpr std::size_t kMaxUnitDigits = 30;
  // Only the form is checked, not the amount against the price. Thirty digits exceed a 64-bit
  // integer, so the value is never converted.
  if (received_units.empty() || received_units.size() > kMaxUnitDigits ||
      received_units.find_first_not_of("0123456789") != std::string::npos) {
    throw ServiceError(400, "invalid_request", "\"received_units\" must be a string of digits.");
  }
  ExpireOverdue(context);
  context.database.Execute(
      "UPDATE orders SET status = 'review', received_units = ? WHERE id = ? AND status = 'pending'",
      received_units, order_id);
  // Must follow the update directly, before another write changes the count. Zero means unknown or
  // not pending, and the lookup below tells the two apart by throwing for the first.
  if (context.database.Changes() == 0) {
    OrderById(context, order_id);  // 404 for an unknown order
    throw ServiceError(409, "order_not_pending", "Only a pending order can go to review.");
  }
  LogLine("order " + order_id + " in review");
  return OrderById(context, order_id);
}

}  // namespace yunfan::devserver

/*
 * Checks how payment orders, subscription plans and USDT amounts are read from JSON. Table-driven
 * tests change one key of a valid order, or supply a whole plan entry, and compare the outcome
 * with the row. Orders are judged strictly and fail with one of two messages, while plans replace
 * much of what is missing with defaults. The remaining tests cover the formatting of amounts and
 * the state derived from an order's status.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "core/errors/format_exception.h"
#include "features/subscriptions/domain/payment_order.h"
#include "features/subscriptions/domain/subscription_plan.h"
#include "features/subscriptions/domain/usdt_units.h"

namespace {

using nlohmann::json;

// This message also covers an amount that reads well but breaks a rule, such as "0".
// kInvalidAmount is for amount or received units that cannot be read as digits at all.
constexpr char kInvalidOrder[] = "Invalid USDT payment order.";
constexpr char kInvalidAmount[] = "Invalid USDT amount.";

json ValidOrder() {
  return json::parse(R"({
    "id": "ord-1", "plan_id": "monthly", "plan_name": "月度会员", "status": "pending",
    "address": "TXYZabc123", "payment_method": "usdt", "asset": "USDT", "network": "TRON",
    "amount_units": "25000000", "received_units": "0", "expires_at": "2030-01-01T00:30:00Z"})");
}

struct OrderCase {
  const char* name;
  const char* key;
  // With remove false, nullptr here is stored as a JSON null, so StatusNull tests a present null
  // while AssetMissing tests an absent key.
  json value;  // discarded: the key is removed
  bool remove = false;
  const char* rejection;  // null when accepted
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OrderCase for failures to show the row's name.
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class OrderPayload : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderPayload, IsJudgedByItsRules) {
  const OrderCase& c = GetParam();
  json payload = ValidOrder();
  if (c.remove) {
    payload.erase(c.key);
  } else {
    payload[c.key] = c.value;
  }
  if (c.rejection == nullptr) {
    EXPECT_NO_THROW(PaymentOrder::fromJson(payload));
    return;
  }
  try {
    PaymentOrder::fromJson(payload);
    // Reached only when nothing was thrown. An exception of another type passes the handler below
    // and fails the test as well.
    ADD_FAILURE() << "accepted";
  } catch (const FormatException& error) {
    EXPECT_EQ(error.message().toStdString(), c.rejection);
  }
}

// Row names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. Amounts must be text made of ASCII digits: the JSON number 1000000 fails where
// "1000000" passes. The plan name may be null but not a list, and the network must match in case.
INSTANTIATE_TEST_SUITE_P(
    Orders, OrderPayload,
    ::testing::Values(
        OrderCase{"AmountAsDigitString", "amount_units", "1000000", false, nullptr},
        OrderCase{"AmountAsJsonNumber", "amount_units", 1000000, false, kInvalidAmount},
        OrderCase{"AmountZero", "amount_units", "0", false, kInvalidOrder},
        OrderCase{"AmountNegativeText", "amount_units", "-5", false, kInvalidAmount},
        OrderCase{"AmountDecimalText", "amount_units", "1.5", false, kInvalidAmount},
        OrderCase{"AmountEmpty", "amount_units", "", false, kInvalidAmount},
        OrderCase{"AmountFullWidthDigits", "amount_units", "１２", false, kInvalidAmount},
        OrderCase{"AmountMissing", "amount_units", nullptr, true, kInvalidAmount},
        OrderCase{"ReceivedAsJsonNumber", "received_units", 0, false, kInvalidAmount},
        OrderCase{"ReceivedMissing", "received_units", nullptr, true, kInvalidAmount},
        OrderCase{"StatusReview", "status", "review", false, nullptr},
        OrderCase{"StatusUnknown", "status", "cancelled", false, kInvalidOrder},
        OrderCase{"StatusNull", "status", nullptr, false, kInvalidOrder},
        OrderCase{"NetworkLowerCase", "network", "tron", false, kInvalidOrder},
        OrderCase{"AssetMissing", "asset", nullptr, true, kInvalidOrder},
        OrderCase{"MethodOther", "payment_method", "card", false, kInvalidOrder},
        OrderCase{"IdNull", "id", nullptr, false, kInvalidOrder},
        OrderCase{"IdNumber", "id", 7, false, kInvalidOrder},
        OrderCase{"PlanIdEmpty", "plan_id", "", false, kInvalidOrder},
        OrderCase{"AddressMissing", "address", nullptr, true, kInvalidOrder},
        OrderCase{"PlanNameNull", "plan_name", nullptr, false, nullptr},
        OrderCase{"PlanNameList", "plan_name", json::array(), false, kInvalidOrder},
        OrderCase{"ExpiryMissing", "expires_at", nullptr, true, kInvalidOrder},
        OrderCase{"ExpiryUnparseable", "expires_at", "tomorrow", false, kInvalidOrder},
        OrderCase{"ExpiryNumber", "expires_at", 1893456000, false, kInvalidOrder}),
    [](const auto& info) { return std::string(info.param.name); });

// Thirty digits fit neither a 64-bit integer nor the precision of a double, so the amount has to
// stay text. The last six digits become the fraction, leaving 24 before the point. The received
// value shrinks to 42 and is padded to 0.000042.
TEST(PaymentOrder, KeepsEveryDigitOfAThirtyDigitAmount) {
  json payload = ValidOrder();
  payload["amount_units"] = "123456789012345678901234567890";
  payload["received_units"] = "000000000000000000000000000042";
  const PaymentOrder order = PaymentOrder::fromJson(payload);
  EXPECT_EQ(order.amount().toStdString(), "123456789012345678901234.567890");
  EXPECT_EQ(order.receivedAmount().toStdString(), "0.000042");
}

// Pending and review both keep polling, while paid and expired end it. The null plan name makes
// each order show the default title.
TEST(PaymentOrder, DerivesPaymentStateFromTheStatus) {
  json payload = ValidOrder();
  payload["plan_name"] = nullptr;
  for (const auto& [status, paid, polled] :
       {std::tuple{"pending", false, true}, std::tuple{"review", false, true},
        std::tuple{"paid", true, false}, std::tuple{"expired", false, false}}) {
    payload["status"] = status;
    const PaymentOrder order = PaymentOrder::fromJson(payload);
    EXPECT_EQ(order.isPaid(), paid) << status;
    EXPECT_EQ(order.shouldPoll(), polled) << status;
    EXPECT_EQ(order.planName().toStdString(), "会员订阅");
  }
}

TEST(UsdtUnits, FormatsWithSixDecimals) {
  for (const auto& [digits, text] :
       {std::pair{"0", "0.000000"}, std::pair{"1", "0.000001"}, std::pair{"1000000", "1.000000"},
        std::pair{"25000000", "25.000000"}, std::pair{"999999", "0.999999"}}) {
    EXPECT_EQ(UsdtUnits::formatUnits(digits).toStdString(), text);
  }
  // Leading zeros are dropped, but an all-zero text keeps one. A trailing space is not trimmed:
  // parse returns an empty optional.
  EXPECT_EQ(UsdtUnits::parse("0000")->toStdString(), "0");
  EXPECT_EQ(UsdtUnits::parse("007")->toStdString(), "7");
  EXPECT_FALSE(UsdtUnits::parse("7 "));
}

struct PlanCase {
  const char* name;
  const char* entry;
  // Expected id, name, days and cents; a null name means the entry is rejected.
  const char* id;
  const char* planName;
  qint64 days;
  qint64 cents;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class PlanEntry : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanEntry, IsReadLeniently) {
  const PlanCase& c = GetParam();
  const json entry = json::parse(c.entry);
  if (c.planName == nullptr) {
    // Rejected rows leave id, days and cents unchecked, so those columns mean nothing there.
    EXPECT_THROW(SubscriptionPlan::fromJson(entry), FormatException);
    return;
  }
  const SubscriptionPlan plan = SubscriptionPlan::fromJson(entry);
  EXPECT_EQ(plan.id().toStdString(), c.id);
  EXPECT_EQ(plan.name().toStdString(), c.planName);
  EXPECT_EQ(plan.durationDays(), c.days);
  EXPECT_EQ(plan.priceCents(), c.cents);
}

// Numbers are lenient: a missing or text price becomes 0, and fractions are cut toward zero, so
// -12.9 gives -12 and not -13. 99999999999999999999 exceeds 64 bits and is clamped to INT64_MAX.
// Text fields are stricter: a number as id or currency, or an object as name, rejects the entry,
// while a null currency is accepted.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlanEntry,
    ::testing::Values(
        PlanCase{
            "Complete",
            R"({"id":"m","name":"月度","duration_days":30,"price_cents":999,"currency":"USDT","max_devices":2})",
            "m", "月度", 30, 999},
        PlanCase{"NameMissing", R"({"id":"m"})", "m", "订阅套餐", 0, 0},
        PlanCase{"FloatDaysTruncated", R"({"duration_days":30.0,"price_cents":-12.9})", "",
                 "订阅套餐", 30, -12},
        PlanCase{"PriceAsString", R"({"price_cents":"999"})", "", "订阅套餐", 0, 0},
        PlanCase{"HugeNumbersSaturate",
                 R"({"duration_days":1e300,"price_cents":99999999999999999999})", "", "订阅套餐",
                 INT64_MAX, INT64_MAX},
        PlanCase{"IdNumber", R"({"id":5})", "", nullptr, 0, 0},
        PlanCase{"NameObject", R"({"name":{}})", "", nullptr, 0, 0},
        PlanCase{"CurrencyNumber", R"({"currency":1})", "", nullptr, 0, 0},
        PlanCase{"CurrencyNull", R"({"currency":null,"max_devices":"x"})", "", "订阅套餐", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

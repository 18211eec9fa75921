// Plan lists and payment orders as the billing pages read them. Reading and every derived
// figure (amounts in USDT, paid, polling) raise nothing but the application's own errors.

#include <nlohmann/json.hpp>

#include "app_fuzz_support.h"
#include "core/network/api_envelope.h"
#include "features/subscriptions/domain/payment_order.h"
#include "features/subscriptions/domain/subscription_plan.h"

namespace {

void ReadOrder(const nlohmann::json& json) {
  fuzz::Decodes([&] {
    const PaymentOrder order = PaymentOrder::fromJson(json);
    fuzz::Check(!order.id().isEmpty());
    static_cast<void>(order.amount());
    static_cast<void>(order.receivedAmount());
    if (order.isPaid()) fuzz::Check(!order.shouldPoll());
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = fuzz::Json(data, size);
  if (!decoded) return 0;
  fuzz::Decodes([&] {
    for (const nlohmann::json& entry : ApiEnvelope::dataList(*decoded)) {
      if (entry.is_object()) {
        // The catalogue is read leniently: a plan may come without an id or a name.
        fuzz::Decodes([&] { static_cast<void>(SubscriptionPlan::fromJson(entry)); });
      }
      ReadOrder(entry);
    }
  });
  fuzz::Decodes([&] { ReadOrder(ApiEnvelope::dataObject(*decoded)); });
  return 0;
}

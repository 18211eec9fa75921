#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "core/network/http_client.h"
#include "features/redeem/domain/redeem_result.h"

// The redeem endpoints of the account service. Every operation raises AppException: the
// service's own rejection unchanged, a time-out or any other failure as kind network. The
// repository must outlive every operation it started.
class RedeemRepository {
 public:
  explicit RedeemRepository(QString baseUrl,
                            std::chrono::milliseconds requestTimeout = HttpClient::kDefaultTimeout);
  ~RedeemRepository();
  RedeemRepository(const RedeemRepository&) = delete;
  RedeemRepository& operator=(const RedeemRepository&) = delete;

  // Redeems `code` as typed; the service judges it.
  QCoro::Task<RedeemResult> applyCode(QString accessToken, QString code);

  // Claims the one free week of a new user.
  QCoro::Task<RedeemResult> claimFreeWeek(QString accessToken);

 private:
  QCoro::Task<RedeemResult> _post(QString path, nlohmann::ordered_json body, QString accessToken,
                                  QString action);

  std::unique_ptr<HttpClient> _client;
};

#pragma once

#include <QString>
#include <chrono>
#include <memory>

#include "core/network/http_client.h"

class IssuedConfig;

// Asks the account service for a fresh connection profile for one country and this
// installation. Keeps no state between calls and must outlive every call it started.
class VpnRepository {
 public:
  explicit VpnRepository(QString baseUrl,
                         std::chrono::milliseconds requestTimeout = HttpClient::kDefaultTimeout);
  ~VpnRepository();
  VpnRepository(const VpnRepository&) = delete;
  VpnRepository& operator=(const VpnRepository&) = delete;

  // The profile issued for `countryCode` and `deviceId`. Raises AppException for a missing
  // region, a failed request and every non-2xx answer (only a 403 carries its status); a 2xx
  // answer of the wrong shape raises its FormatException or JSON type error unwrapped.
  QCoro::Task<IssuedConfig> issueConfig(QString accessToken, QString countryCode, QString deviceId);

 private:
  std::unique_ptr<HttpClient> _client;
};

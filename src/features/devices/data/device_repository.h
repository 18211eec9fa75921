#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "core/network/http_client.h"
#include "features/devices/domain/device_snapshot.h"

// The devices endpoint of the account service. The service's rejections raise AppException;
// time-outs, transport failures and malformed payloads raise their own errors unchanged. The
// repository must outlive every operation it started.
class DeviceRepository {
 public:
  explicit DeviceRepository(QString baseUrl,
                            std::chrono::milliseconds requestTimeout = HttpClient::kDefaultTimeout);
  ~DeviceRepository();
  DeviceRepository(const DeviceRepository&) = delete;
  DeviceRepository& operator=(const DeviceRepository&) = delete;

  // The limit and the bound devices.
  QCoro::Task<DeviceSnapshot> list(QString accessToken);

  // Binds this installation when the membership has a free slot.
  QCoro::Task<void> bindCurrent(QString accessToken, QString deviceId, QString deviceName);

  // Removes one device (this installation included) and frees its slot.
  QCoro::Task<void> remove(QString accessToken, QString deviceId);

  // Aborts requests in flight; they and every later call fail as transport errors.
  void dispose();

 private:
  enum class Method { get, post, remove };

  // `body` null sends none.
  QCoro::Task<nlohmann::json> _send(Method method, QString pathSuffix, QString accessToken,
                                    nlohmann::ordered_json body);

  std::unique_ptr<HttpClient> _client;
};

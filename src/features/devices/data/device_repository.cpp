/*
 * Wraps the devices endpoint in coroutines that list, bind and remove devices. Each operation
 * chooses a method, path suffix and body, and _send carries out the request and checks the reply
 * in one place. The HTTP client is owned here and used by every request, so closing it affects
 * them all.
 */
#include "features/devices/data/device_repository.h"

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "core/network/api_envelope.h"
#include "core/utils/uri_component.h"

namespace {

constexpr char kDevicesPath[] = "/api/v1/devices";

}  // namespace

DeviceRepository::DeviceRepository(QString baseUrl, std::chrono::milliseconds requestTimeout)
    : _client(std::make_unique<HttpClient>(std::move(baseUrl), requestTimeout)) {}

DeviceRepository::~DeviceRepository() = default;

QCoro::Task<DeviceSnapshot> DeviceRepository::list(QString accessToken) {
  const nlohmann::json decoded =
      co_await _send(Method::get, QString(), std::move(accessToken), nullptr);
  co_return DeviceSnapshot::fromJson(ApiEnvelope::dataObject(decoded));
}

QCoro::Task<void> DeviceRepository::bindCurrent(QString accessToken, QString deviceId,
                                                QString deviceName) {
  nlohmann::ordered_json body;
  body["device_id"] = deviceId.toStdString();
  body["device_name"] = deviceName.toStdString();
  // The reply's content is not used, but awaiting it still matters: a rejection is raised through
  // this call.
  co_await _send(Method::post, QStringLiteral("/current"), std::move(accessToken), std::move(body));
}

QCoro::Task<void> DeviceRepository::remove(QString accessToken, QString deviceId) {
  // The identifier is encoded because it becomes part of the path, after the slash.
  co_await _send(Method::remove, QLatin1Char('/') + encodeUriComponent(deviceId),
                 std::move(accessToken), nullptr);
}

void DeviceRepository::dispose() {
  // The client is closed but not released, so a later call still has an object to work on.
  _client->close();
}

// Only a post looks at the body; get and remove ignore it. The tasks are awaited inside the
// switch, so the reply is complete before the shared check that follows.
QCoro::Task<nlohmann::json> DeviceRepository::_send(Method method, QString pathSuffix,
                                                    QString accessToken,
                                                    nlohmann::ordered_json body) {
  const QString path = QLatin1String(kDevicesPath) + pathSuffix;
  HttpResponse response;
  switch (method) {
    case Method::get:
      response = co_await _client->get(path, accessToken);
      break;
    case Method::post:
      // A null body selects the overload without one, so that no literal JSON null is passed on as
      // content.
      if (body.is_null()) {
        response = co_await _client->post(path, accessToken);
      } else {
        response = co_await _client->post(path, body, accessToken);
      }
      break;
    case Method::remove:
      response = co_await _client->deleteResource(path, accessToken);
      break;
  }
  co_return ApiEnvelope::ensureSuccess(response.statusCode, response.body,
                                       QStringLiteral("管理设备"));
}

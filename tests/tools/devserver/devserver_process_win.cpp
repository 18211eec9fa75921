/*
 * Gets a test server from a broker over HTTP instead of starting a process here. The constructor
 * reads the broker's address from a file, posts the wanted port and database, and keeps the id and
 * port from the answer. The destructor asks the broker to delete the server with that id.
 */
#include <httplib.h>

#include <QFile>
#include <QUrl>

#include "devserver_process.h"

namespace yunfan::testing {
namespace {

// The broker's address, which the test fixture writes once the broker listens.
QUrl BrokerAddress(QString* error) {
  QFile file(QStringLiteral(YUNFAN_DEVSERVER_BROKER_ADDRESS_FILE));
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("no yunfan_devserver_broker: ") + file.fileName() +
             QStringLiteral(" cannot be read");
    return {};
  }
  // Trimming drops a line end after the address, which is not part of the URL.
  return QUrl(QString::fromUtf8(file.readAll()).trimmed());
}

httplib::Client BrokerClient(const QUrl& broker) {
  httplib::Client client(broker.host().toStdString(), broker.port());
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(20, 0);
  return client;
}

}  // namespace

struct DevServerProcess::Launch {
  QUrl broker;
  int id = 0;
};

DevServerProcess::DevServerProcess(std::string database, int port)
    : launch_(std::make_unique<Launch>()) {
  launch_->broker = BrokerAddress(&error_);
  if (!launch_->broker.isValid()) return;
  httplib::Client broker = BrokerClient(launch_->broker);
  const httplib::Result started =
      broker.Post("/servers", nlohmann::json{{"port", port}, {"database", database}}.dump(),
                  "application/json");
  // The result is empty when no HTTP answer came; the text then names the transport error,
  // otherwise it is the broker's body.
  if (!started || started->status != 200) {
    error_ = QStringLiteral("yunfan_devserver_broker did not start a server: ") +
             QString::fromStdString(started ? started->body : httplib::to_string(started.error()));
    return;
  }
  const nlohmann::json answer = nlohmann::json::parse(started->body, nullptr, false);
  launch_->id = answer.value("id", 0);
  // A url ending in :8123 gives 8123, one without a port gives 0.
  port_ = QUrl(QString::fromStdString(answer.value("url", ""))).port(0);
}

DevServerProcess::~DevServerProcess() {
  // Id 0 means the broker handed out none, so there is nothing to delete.
  if (launch_->id == 0) return;
  BrokerClient(launch_->broker).Delete("/servers/" + std::to_string(launch_->id));
}

}  // namespace yunfan::testing

/*
 * Ties the database, the shared Context and the HTTP server into one object. Call Bind first, then
 * either Serve, which blocks, or ServeInBackground.
 */
#include "dev_server.h"

#include <httplib.h>

#include <chrono>

#include "database.h"
#include "routes.h"
#include "schema.h"

namespace yunfan::devserver {

DevServer::DevServer(const std::string& database_path, ServiceOptions options)
    : database_(std::make_unique<Database>(database_path)),
      context_{*database_, std::move(options)},
      server_(std::make_unique<httplib::Server>()) {
  // The schema is brought up to date before any route can use it.
  MigrateSchema(*database_);
  MountRoutes(*server_, context_);
}

DevServer::~DevServer() {
  Stop();
}

int DevServer::Bind(const std::string& host, int port) {
  if (port == 0) return server_->bind_to_any_port(host);
  return server_->bind_to_port(host, port) ? port : -1;
}

bool DevServer::Serve() {
  return server_->listen_after_bind();
}

void DevServer::ServeInBackground() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the loop runs would be lost and the join would never return.
  for (int waited = 0; !server_->is_running() && waited < 500; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void DevServer::Stop() {
  server_->stop();
  // Stopping comes first, since the join waits for the listen loop to end; a repeated call finds
  // nothing to join.
  if (thread_.joinable()) thread_.join();
}

}  // namespace yunfan::devserver

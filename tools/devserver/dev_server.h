#pragma once

#include <memory>
#include <string>
#include <thread>

#include "context.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace yunfan::devserver {

class Database;

// The account service and web host over one database: opened (and its schema created or
// upgraded) on construction, served over plain HTTP on the address given to Bind.
class DevServer {
 public:
  // Raises DatabaseError or std::runtime_error when the database cannot be opened or upgraded.
  DevServer(const std::string& database_path, ServiceOptions options);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds `host`:`port` (0 picks a free port); returns the port, or -1 when binding failed.
  int Bind(const std::string& host, int port);
  // Serves on the bound address until Stop(); returns false if serving failed.
  bool Serve();
  // Serves on a thread of its own (for tests); Stop() or destruction ends it.
  void ServeInBackground();
  void Stop();

  Context& context() { return context_; }

 private:
  std::unique_ptr<Database> database_;
  Context context_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

}  // namespace yunfan::devserver

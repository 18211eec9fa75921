#pragma once

#include <cstdint>
#include <string>

namespace yunfan::devserver {

class Database;

// Choices that hold for one run of the server.
struct ServiceOptions {
  // Lifetime of an access token; a short one lets tests see the refresh.
  std::int64_t access_token_seconds = 3600;
  std::int64_t refresh_token_seconds = 30 * 24 * 3600;
  // PBKDF2 rounds for new password records (existing records keep their own count).
  int password_iterations = 310000;
  // The only host a release manifest names for the installer; the client checks it.
  std::string download_host = "download.yunfan.app";
};

// What every operation of the service works on.
struct Context {
  Database& database;
  ServiceOptions options;
};

}  // namespace yunfan::devserver

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context.h"

namespace yunfan::devserver {

struct Address {
  std::string host;
  int port = 0;
};

enum class Command { kServe, kPay, kMintRedeem, kHelp };

struct CommandLine {
  Command command = Command::kServe;
  // The order id of pay.
  std::string argument;
  // The days of mint-redeem.
  std::int64_t days = 0;
  std::string database_path;
  Address listen{"127.0.0.1", 8787};
  std::optional<Address> probe_listen;
  std::optional<std::int64_t> release_code;
  std::optional<std::string> release_name;
  ServiceOptions service;
};

// Parses the arguments after the program name; raises std::invalid_argument with a message
// for the user. Addresses must be loopback: this server simulates payments and shows codes.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// "$XDG_DATA_HOME/yunfan-dev" (or "~/.local/share/yunfan-dev"), created owner-only if missing.
std::string DataFolder();

extern const char kUsage[];

}  // namespace yunfan::devserver

/*
 * Turns the program's arguments into a CommandLine and works out the default data folder. An
 * optional command word comes first, with its argument if it takes one, and options follow in any
 * order. Bad input raises std::invalid_argument; when an option is repeated, the later value
 * replaces the earlier one.
 */
#include "command_line.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace yunfan::devserver {

const char kUsage[] =
    "usage:\n"
    "  yunfan_devserver [--listen HOST:PORT] [--db PATH] [--access-ttl SECONDS]\n"
    "                   [--release CODE:NAME] [--download-host HOST] [--probe-listen HOST:PORT]\n"
    "  yunfan_devserver pay ORDER_ID [--db PATH]\n"
    "  yunfan_devserver mint-redeem DAYS [--db PATH]\n"
    "HOST must be a loopback address; the database defaults to the data folder's\n"
    "devserver.sqlite3 ($XDG_DATA_HOME/yunfan-dev, else ~/.local/share/yunfan-dev).\n";

namespace {

std::int64_t ParseInteger(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  std::int64_t value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // `used` is how many characters stoll consumed, so trailing text is refused: "12x" gives 2 of 3.
  // Empty, non-numeric and out-of-range text makes stoll throw, which ends here as 0.
  if (used == 0 || used != text.size()) throw std::invalid_argument(what + " must be a number");
  return value;
}

Address ParseAddress(const std::string& text) {
  // Splits at the last colon because an IPv6 host contains colons itself: "[::1]:8787" gives
  // "[::1]" and 8787.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument("expected HOST:PORT, got " + text);
  Address address{text.substr(0, colon),
                  static_cast<int>(ParseInteger(text.substr(colon + 1), "the port"))};
  // Brackets are removed before the loopback comparison, which knows only the bare "::1".
  if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  if (address.host != "127.0.0.1" && address.host != "::1" && address.host != "localhost") {
    throw std::invalid_argument("only loopback addresses are served (127.0.0.1, ::1, localhost)");
  }
  // Port 0 is accepted; DevServer::Bind takes it as a request for a free port.
  if (address.port < 0 || address.port > 65535) throw std::invalid_argument("bad port");
  return address;
}

}  // namespace

std::string DataFolder() {
  std::filesystem::path base;
  // A relative or empty XDG_DATA_HOME is ignored and HOME is tried instead.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw std::runtime_error("neither XDG_DATA_HOME nor HOME is set; pass --db");
  }
  const std::filesystem::path folder = base / "yunfan-dev";
  // create_directories returns true only when it made the folder, so the permissions of an
  // existing one are left alone.
  if (std::filesystem::create_directories(folder)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  return folder.string();
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::size_t next = 0;
  // Moves `next` onto the option's value and returns it; the loop's own ++next then steps past it.
  // With {"--db", "x"}, `next` goes from 0 to 1 here and to 2 in the loop. The value is taken as
  // it stands, even if it starts with a dash.
  const auto value = [&](const std::string& option) -> const std::string& {
    if (next + 1 >= arguments.size()) throw std::invalid_argument(option + " needs a value");
    return arguments[++next];
  };
  if (!arguments.empty() && !arguments[0].starts_with("-")) {
    const std::string& name = arguments[0];
    if (name == "pay") {
      line.command = Command::kPay;
    } else if (name == "mint-redeem") {
      // The word "serve" is accepted too and leaves the default command in place.
      line.command = Command::kMintRedeem;
    } else if (name != "serve") {
      throw std::invalid_argument("unknown command " + name);
    }
    next = 1;
    if (line.command != Command::kServe) {
      if (arguments.size() < 2) throw std::invalid_argument(name + " needs an argument");
      // The word after the command is taken before any option is parsed, so options can only
      // follow it. For "mint-redeem 30", `argument` is "30" and `days` is 30.
      line.argument = arguments[1];
      if (line.command == Command::kMintRedeem) line.days = ParseInteger(line.argument, "DAYS");
      next = 2;
    }
  }
  for (; next < arguments.size(); ++next) {
    const std::string& option = arguments[next];
    if (option == "--help" || option == "-h") {
      // Parsing goes on after the help option, so a later bad option still raises an error.
      line.command = Command::kHelp;
    } else if (option == "--db") {
      line.database_path = value(option);
    } else if (option == "--listen") {
      line.listen = ParseAddress(value(option));
    } else if (option == "--probe-listen") {
      line.probe_listen = ParseAddress(value(option));
    } else if (option == "--access-ttl") {
      line.service.access_token_seconds = ParseInteger(value(option), option);
      if (line.service.access_token_seconds < 1) throw std::invalid_argument("bad --access-ttl");
    } else if (option == "--download-host") {
      line.service.download_host = value(option);
    } else if (option == "--release") {
      const std::string& release = value(option);
      // Splits at the first colon, so the name may contain more: "12:1.2:beta" gives code 12 and
      // name "1.2:beta".
      const std::size_t colon = release.find(':');
      if (colon == std::string::npos) throw std::invalid_argument("--release needs CODE:NAME");
      line.release_code = ParseInteger(release.substr(0, colon), "the release code");
      line.release_name = release.substr(colon + 1);
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  return line;
}

}  // namespace yunfan::devserver

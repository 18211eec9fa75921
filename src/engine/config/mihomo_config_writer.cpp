/*
 * Turns a connection profile into Mihomo's YAML configuration and stores it in the runtime
 * directory. RenderMihomoConfig builds the whole text in memory with ConfigText and touches no
 * file. WriteMihomoConfig checks the port, creates the directory, opens the file and only then
 * renders and writes, stopping at the first step that fails. The overload without a file system
 * supplies the real one.
 */
#include "engine/config/mihomo_config_writer.h"

#include <memory>

#include "engine/config/mihomo_rules.h"
#include "engine/config/quote_json_string.h"
#include "engine/platform/file_system_runtime_directory.h"
#include "engine/profile/connection_profile.h"

namespace yunfan {
namespace {

// Written between "mode: rule" and "proxies:" for TUN capture only. The resolver is reached over
// HTTPS through the outbound itself ("#PROXY"), so name lookups leave through the tunnel.
constexpr std::string_view kTunBlock =
    "ipv6: true\n"
    "tun:\n"
    "  enable: true\n"
    "  device: Yunfan\n"
    "  stack: mixed\n"
    "  auto-route: true\n"
    "  auto-detect-interface: true\n"
    "  strict-route: true\n"
    "  dns-hijack:\n"
    "    - any:53\n"
    "dns:\n"
    "  enable: true\n"
    "  ipv6: true\n"
    "  enhanced-mode: fake-ip\n"
    "  fake-ip-range: 198.18.0.1/16\n"
    "  respect-rules: true\n"
    "  default-nameserver: [223.5.5.5, 1.1.1.1]\n"
    "  proxy-server-nameserver: [223.5.5.5, 1.1.1.1]\n"
    "  direct-nameserver: [223.5.5.5]\n"
    "  nameserver:\n"
    "    - https://1.1.1.1/dns-query#PROXY\n";

ConfigFileResult Failure(const char* code, const char* message) {
  return ConfigFileResult::Failure(code, message);
}

// Collects the YAML text piece by piece. Callers put indentation, colon and space into the key,
// because nothing here adds them: Number("    port: ", 443) appends "    port: 443" and a line
// feed.
class ConfigText {
 public:
  void Line(std::string_view text) {
    text_ += text;
    text_ += '\n';
  }
  void Line(std::string_view key, std::string_view value) {
    text_ += key;
    Line(value);
  }
  void Quoted(std::string_view key, std::string_view value) { Line(key, QuoteJsonString(value)); }
  void Number(std::string_view key, long long value) { Line(key, std::to_string(value)); }
  // Adds no line feed, so the text passed in must end its own last line, as kTunBlock does.
  void Raw(std::string_view lines) { text_ += lines; }

  // Moves the text out, so it is the last call on the object.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::string RenderMihomoConfig(const ConnectionProfile& profile, std::string_view controller_secret,
                               int mixed_port) {
  ConfigText text;
  text.Number("mixed-port: ", mixed_port);
  text.Line("allow-lan: false");
  text.Line("bind-address: 127.0.0.1");
  text.Line("geodata-mode: true");
  // Port 0 lets the system pick a free port, so the controller's real port cannot be read from
  // this file.
  text.Line("external-controller: 127.0.0.1:0");
  text.Quoted("secret: ", controller_secret);
  text.Line("mode: rule");
  // These are top-level keys, so they have to stand before the proxies list opens.
  if (profile.capture_mode == CaptureMode::kTun) text.Raw(kTunBlock);
  text.Line("proxies:");
  // The name must stay the same as the target in the rules and the "#PROXY" suffix in kTunBlock,
  // which both refer to it.
  text.Line("  - name: PROXY");
  text.Line("    type: vless");
  text.Line("    udp: true");
  text.Quoted("    server: ", profile.address);
  text.Number("    port: ", profile.port);
  text.Quoted("    uuid: ", profile.uuid);
  text.Quoted("    network: ", profile.network);
  text.Line("    tls: true");
  text.Quoted("    servername: ", profile.sni);
  text.Quoted("    client-fingerprint: ", profile.fingerprint);
  text.Line("    reality-opts:");
  text.Quoted("      public-key: ", profile.public_key);
  // Quoting also keeps the type: an id made of digits only, such as 12345678, would otherwise be
  // read as a YAML number.
  text.Quoted("      short-id: ", profile.short_id);
  // An empty flow leaves the key out altogether instead of writing an empty string.
  if (!profile.flow.empty()) text.Quoted("    flow: ", profile.flow);
  text.Line("rules:");
  // The order is kept as built, because Mihomo applies the first rule that matches.
  for (const std::string& rule : BuildMihomoRules(profile.routing_mode)) {
    text.Line("  - ", rule);
  }
  return text.Take();
}

ConfigFileResult WriteMihomoConfig(const ConnectionProfile& profile,
                                   const std::filesystem::path& runtime_directory,
                                   std::string_view controller_secret, int mixed_port,
                                   RuntimeDirectory& file_system) {
  // Checked before anything touches the disk, so a bad port leaves an earlier configuration as it
  // was. Both 1 and 65535 are accepted.
  if (mixed_port < 1 || mixed_port > 65535) {
    return Failure("invalid_proxy_port", "Invalid local proxy port.");
  }
  if (!file_system.Create(runtime_directory)) {
    return Failure("runtime_dir_unavailable", "Unable to create runtime dir.");
  }
  std::filesystem::path path = runtime_directory / kMihomoConfigFileName;
  const std::unique_ptr<OutputFile> file = file_system.OpenForWriting(path);
  if (file == nullptr) return Failure("config_write_failed", "Unable to write Mihomo config.");
  // Close even after a failed write, so the handle is released before the result is returned.
  const bool written = file->Write(RenderMihomoConfig(profile, controller_secret, mixed_port));
  const bool closed = file->Close();
  // A close can report an error that the write did not, so success needs both.
  if (!written || !closed) return Failure("config_write_failed", "Unable to flush Mihomo config.");
  return ConfigFileResult::Success(std::move(path));
}

ConfigFileResult WriteMihomoConfig(const ConnectionProfile& profile,
                                   const std::filesystem::path& runtime_directory,
                                   std::string_view controller_secret, int mixed_port) {
  FileSystemRuntimeDirectory file_system;
  return WriteMihomoConfig(profile, runtime_directory, controller_secret, mixed_port, file_system);
}

}  // namespace yunfan

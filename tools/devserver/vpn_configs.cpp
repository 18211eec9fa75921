/*
 * Lists exit countries and builds the VLESS-Reality connection profile for one installation of an
 * account. IssueConfig reads the country row into a Server, checks membership and then the device
 * slot, and only then gets a Peer, the stored credential, from PeerFor. Server and Peer together
 * feed Endpoint and ShareLink, which express the same connection as JSON and as a link. A refusal
 * leaves as a ServiceError, and writes go through the caller's Context.
 */
#include "vpn_configs.h"

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "database.h"
#include "devices.h"
#include "membership.h"
#include "service_error.h"

namespace yunfan::devserver {

namespace {

// Shared by Endpoint and ShareLink so that both forms of a profile name the same flow.
constexpr char kFlow[] = "xtls-rprx-vision";
constexpr const char* kVideoDomains[] = {"youtube.com", "googlevideo.com", "ytimg.com",
                                         "netflix.com", "nflxvideo.net"};

struct Peer {
  std::string peer_id;
  std::string uuid;
  std::string short_id;
};

// Filled by position in IssueConfig, so the field order must match the column order of its SELECT.
struct Server {
  std::string code;
  std::string name;
  std::string address;
  std::int64_t port;
  std::string sni;
  std::string public_key;
  bool video_routing;
};

// A version-4 UUID in canonical text.
std::string NewUuid() {
  std::string bytes = RandomBytes(16);
  // The high half of byte 6 becomes the version digit: 0xAB turns into 0x4B, so the third group
  // starts with 4.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 become binary 10: 0xFF turns into 0xBF, so the fourth group starts
  // with 8, 9, a or b.
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = Hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// One credential per account and installation, kept until the device is removed.
Peer PeerFor(Context& context, const std::string& user_id, const std::string& device_id) {
  Statement row = context.database.Query(
      "SELECT peer_id, uuid, short_id FROM peers WHERE user_id = ? AND device_id = ?", user_id,
      device_id);
  // An existing row is returned as stored, so repeated requests from one installation keep the
  // same credential in every country.
  if (row.Step()) return Peer{row.Text(0), row.Text(1), row.Text(2)};
  Peer peer{"peer_" + Hex(RandomBytes(8)), NewUuid(), Hex(RandomBytes(8))};
  context.database.Execute(
      "INSERT INTO peers (user_id, device_id, peer_id, uuid, short_id) VALUES (?, ?, ?, ?, ?)",
      user_id, device_id, peer.peer_id, peer.uuid, peer.short_id);
  return peer;
}

// Address and port are separate from `server` so that the video outbound can use another host with
// the same keys and SNI.
nlohmann::json Endpoint(const std::string& address, std::int64_t port, const Server& server,
                        const Peer& peer) {
  return {{"address", address},
          {"port", port},
          {"uuid", peer.uuid},
          {"flow", kFlow},
          {"encryption", "none"},
          {"network", "tcp"},
          {"security", "reality"},
          {"sni", server.sni},
          {"public_key", server.public_key},
          {"short_id", peer.short_id},
          {"fingerprint", "chrome"}};
}

// Repeats Endpoint's values under the link's short parameter names, so a change to one must be
// made in the other. The video outbound is not included.
std::string ShareLink(const Server& server, const Peer& peer) {
  return "vless://" + peer.uuid + "@" + server.address + ":" + std::to_string(server.port) +
         "?encryption=none&flow=" + kFlow + "&security=reality&sni=" + server.sni +
         "&fp=chrome&pbk=" + server.public_key + "&sid=" + peer.short_id + "&type=tcp#" +
         server.code;
}

}  // namespace

nlohmann::json CountryCatalogue(Context& context) {
  Statement rows = context.database.Query(
      "SELECT code, name, flag_emoji, premium_only, online_count FROM countries "
      "ORDER BY position");
  // Starting from an explicit array makes an empty table yield [] rather than null.
  nlohmann::json countries = nlohmann::json::array();
  while (rows.Step()) {
    countries.push_back({{"code", rows.Text(0)},
                         {"name", rows.Text(1)},
                         {"flag_emoji", rows.Text(2)},
                         {"premium_only", rows.Integer(3) != 0},
                         {"online_count", rows.Integer(4)}});
  }
  return countries;
}

nlohmann::json IssueConfig(Context& context, const std::string& user_id,
                           const std::string& device_id, const std::string& country_code) {
  Statement row = context.database.Query(
      "SELECT code, name, server_address, server_port, sni, public_key, video_routing "
      "FROM countries WHERE code = ?",
      country_code);
  if (!row.Step()) throw ServiceError(404, "unknown_country", "There is no such country.");
  const Server server{row.Text(0), row.Text(1), row.Text(2),        row.Integer(3),
                      row.Text(4), row.Text(5), row.Integer(6) != 0};

  // Checked before BindDevice so that an inactive account does not take up a device slot.
  if (!MembershipActive(context, user_id)) {
    throw ServiceError(402, "subscription_inactive", "Your membership is not active.");
  }
  // Evaluation stops at the first failure: an empty id never reaches BindDevice, and
  // DeviceMayConnect is asked only after binding succeeds.
  if (device_id.empty() || !BindDevice(context, user_id, device_id, std::nullopt) ||
      !DeviceMayConnect(context, user_id, device_id)) {
    throw ServiceError(403, "device_limit_reached",
                       "已达到套餐设备数量上限，请先在设备管理中移除旧设备后再连接。");
  }

  const Peer peer = PeerFor(context, user_id, device_id);
  nlohmann::json config = Endpoint(server.address, server.port, server, peer);
  config["remark"] = server.name + " · yunfan-dev";
  config["share_link"] = ShareLink(server, peer);
  // Without the flag the key is absent, not null.
  if (server.video_routing) {
    std::string lower = server.code;
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF. A code of "US" gives a host starting "us-video".
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    config["video_routing"] = {
        {"version", 1},
        {"domains", kVideoDomains},
        {"outbounds",
         {Endpoint(lower + "-video.exit.yunfan-dev.invalid", server.port, server, peer)}}};
  }
  return {{"peer_id", peer.peer_id}, {"config", config}};
}

}  // namespace yunfan::devserver

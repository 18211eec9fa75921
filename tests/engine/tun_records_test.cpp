/*
 * Pins down the fixed-size records that cross the TUN pipe, 880 bytes for a request and 272 for a
 * reply. Some tests compare a whole record with expected bytes, which fixes the layout both ends
 * must share; others run tables of good and bad input through the packing and validity checks.
 * Profile() supplies a connect profile that packs as it stands, and each table case applies its
 * own small change to it or to the packed record, so a wrong result points at that change.
 */
#include "engine/tun_pipe/tun_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "engine/profile/connection_profile.h"

namespace yunfan {
namespace {

ConnectionProfile Profile() {
  ConnectionProfile profile;
  profile.address = "vpn.example.net";
  profile.port = 443;
  profile.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
  profile.network = "tcp";
  profile.sni = "www.example.com";
  profile.public_key = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0";
  profile.short_id = "6ba85179";
  profile.fingerprint = "chrome";
  profile.flow = "xtls-rprx-vision";
  // Global routing packs as 1, so the byte comparison can tell a written field from one left at
  // zero.
  profile.routing_mode = RoutingMode::kGlobal;
  profile.capture_mode = CaptureMode::kTun;
  return profile;
}

// Copies the text without a closing NUL; the zeroed array around it supplies that and the padding.
void Put(std::array<std::uint8_t, 880>& bytes, std::size_t offset, std::string_view text) {
  std::memcpy(bytes.data() + offset, text.data(), text.size());
}

TEST(PackTunRequest, LaysOutAConnectRequestByteForByte) {
  std::array<std::uint8_t, 880> expected{};
  // The length is given because the literal holds zero bytes, where a plain string would stop.
  // Numbers are stored with the low byte first: port 443 is 0x01BB and becomes bb 01 00 00.
  Put(expected, 0, std::string_view("\x01\x00\x46\x59", 4));   // magic
  Put(expected, 4, std::string_view("\x01\x00\x00\x00", 4));   // connect
  Put(expected, 8, std::string_view("\xbb\x01\x00\x00", 4));   // port 443
  Put(expected, 12, std::string_view("\x01\x00\x00\x00", 4));  // global
  // The texts follow the four numbers, each offset being the one before plus the size of that
  // field: 16 + 256 = 272, + 64 = 336, + 256 = 592, + 128 = 720, + 64 = 784, + 32 = 816, and + 64
  // gives the full 880.
  Put(expected, 16, "vpn.example.net");
  Put(expected, 272, "b831381d-6324-4d53-ad4f-8cda48b30811");
  Put(expected, 336, "www.example.com");
  Put(expected, 592, "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0");
  Put(expected, 720, "6ba85179");
  Put(expected, 784, "chrome");
  Put(expected, 816, "xtls-rprx-vision");

  TunRequest request;
  std::memset(&request, 0xAA, sizeof(request));  // packing must not leave stale bytes behind
  ASSERT_TRUE(PackTunRequest(Profile(), request));
  std::array<std::uint8_t, 880> actual;
  std::memcpy(actual.data(), &request, sizeof(request));
  EXPECT_EQ(actual, expected);
}

TEST(InitTunRequest, MakesAStatusRequest) {
  TunRequest request;
  std::memset(&request, 0xAA, sizeof(request));
  InitTunRequest(request);
  // The bytes not listed are zero, so InitTunRequest has to clear the whole record as well as set
  // the magic and command 3.
  std::array<std::uint8_t, 880> expected{0x01, 0x00, 0x46, 0x59, 0x03};
  std::array<std::uint8_t, 880> actual;
  std::memcpy(actual.data(), &request, sizeof(request));
  EXPECT_EQ(actual, expected);
  // The texts are empty and the port is 0, which a connect could not have; a status request is
  // valid all the same.
  EXPECT_TRUE(TunRequestValid(request));
}

// The change is made to a fresh Profile() before packing, and packs is the result PackTunRequest
// must then return.
struct PackCase {
  const char* description;
  std::function<void(ConnectionProfile&)> change;
  bool packs;
};

TEST(PackTunRequest, RefusesWhatTheServiceWouldNotAccept) {
  // A text needs room for a closing NUL in its field, so the longest that packs is one byte
  // shorter than the field: 127 of 128 for the public key, 255 of 256 for the address, 31 of 32
  // for the fingerprint. Bytes below 0x20 are refused anywhere in a text, while DEL and UTF-8
  // bytes pass.
  const PackCase cases[] = {
      {"unchanged", [](ConnectionProfile&) {}, true},
      {"smart routing",
       [](ConnectionProfile& profile) { profile.routing_mode = RoutingMode::kSmart; }, true},
      {"public key of 127 bytes", [](auto& profile) { profile.public_key.assign(127, 'k'); }, true},
      {"public key of 128 bytes", [](auto& profile) { profile.public_key.assign(128, 'k'); },
       false},
      {"address of 255 bytes", [](auto& profile) { profile.address.assign(255, 'a'); }, true},
      {"address of 256 bytes", [](auto& profile) { profile.address.assign(256, 'a'); }, false},
      {"uuid of 64 bytes", [](auto& profile) { profile.uuid.assign(64, 'u'); }, false},
      {"sni of 256 bytes", [](auto& profile) { profile.sni.assign(256, 's'); }, false},
      {"short id of 63 bytes", [](auto& profile) { profile.short_id.assign(63, '0'); }, true},
      {"short id of 64 bytes", [](auto& profile) { profile.short_id.assign(64, '0'); }, false},
      {"fingerprint of 31 bytes", [](auto& profile) { profile.fingerprint.assign(31, 'f'); }, true},
      {"fingerprint of 32 bytes", [](auto& profile) { profile.fingerprint.assign(32, 'f'); },
       false},
      {"flow of 64 bytes", [](auto& profile) { profile.flow.assign(64, 'x'); }, false},
      {"empty short id and flow",
       [](auto& profile) {
         // These two may be empty; the next three cases show that the fingerprint, the address and
         // the public key may not.
         profile.short_id.clear();
         profile.flow.clear();
       },
       true},
      {"empty fingerprint", [](auto& profile) { profile.fingerprint.clear(); }, false},
      {"empty address", [](auto& profile) { profile.address.clear(); }, false},
      {"empty public key", [](auto& profile) { profile.public_key.clear(); }, false},
      {"control character in the address", [](auto& profile) { profile.address += '\x01'; }, false},
      {"tab in the flow", [](auto& profile) { profile.flow += '\t'; }, false},
      {"unit separator in the short id", [](auto& profile) { profile.short_id += '\x1f'; }, false},
      {"NUL inside the sni", [](auto& profile) { profile.sni.insert(3, 1, '\0'); }, false},
      {"DEL and UTF-8 in the sni", [](auto& profile) { profile.sni = "\x7f\xe4\xba\x91"; }, true},
      {"network other than tcp", [](auto& profile) { profile.network = "grpc"; }, false},
      {"empty network", [](auto& profile) { profile.network.clear(); }, false},
      {"port 0", [](auto& profile) { profile.port = 0; }, false},
      {"port 65536", [](auto& profile) { profile.port = 65536; }, false},
      {"negative port", [](auto& profile) { profile.port = -443; }, false},
      {"port 65535", [](auto& profile) { profile.port = 65535; }, true},
  };
  for (const PackCase& test : cases) {
    SCOPED_TRACE(test.description);
    ConnectionProfile profile = Profile();
    test.change(profile);
    TunRequest request;
    EXPECT_EQ(PackTunRequest(profile, request), test.packs);
  }
}

// The change is made to the finished record, so it can reach states that PackTunRequest does not
// produce, such as a field without a NUL.
struct ValidateCase {
  const char* description;
  std::function<void(TunRequest&)> change;  // applied to a packed connect request
  bool valid;
};

TEST(TunRequestValid, AppliesTheServiceAcceptanceRule) {
  // Overwrites the field to its last byte; with any byte but zero this leaves no NUL in it.
  const auto fill = [](auto& field, char byte) { std::memset(field, byte, sizeof(field)); };
  // Text is checked only up to its first NUL. A line feed at uuid[5] lies inside the 36 characters
  // and is refused; the same byte at the end of the 64-byte field comes after the NUL and does not
  // matter.
  const ValidateCase cases[] = {
      {"packed connect", [](TunRequest&) {}, true},
      {"wrong magic", [](TunRequest& request) { request.magic = 0x59460002; }, false},
      {"command 0", [](TunRequest& request) { request.command = 0; }, false},
      {"command 4", [](TunRequest& request) { request.command = 4; }, false},
      {"disconnect with garbage text and numbers",
       [&fill](TunRequest& request) {
         // Port, routing and texts count only for a connect, so a disconnect passes with port
         // 0xFFFFFFFF, routing 7 and an address that has no NUL.
         request.command = kTunCommandDisconnect;
         request.port = 0xFFFFFFFF;
         request.routing = 7;
         fill(request.address, '\x01');
         fill(request.fingerprint, '\0');
       },
       true},
      {"status with garbage text",
       [&fill](TunRequest& request) {
         request.command = kTunCommandStatus;
         fill(request.flow, 'x');
       },
       true},
      {"port 0", [](TunRequest& request) { request.port = 0; }, false},
      {"port 65536", [](TunRequest& request) { request.port = 65536; }, false},
      {"routing 2", [](TunRequest& request) { request.routing = 2; }, false},
      {"address without a NUL", [&fill](TunRequest& request) { fill(request.address, 'a'); },
       false},
      {"flow without a NUL", [&fill](TunRequest& request) { fill(request.flow, 'a'); }, false},
      {"control character before the NUL", [](TunRequest& request) { request.uuid[5] = '\n'; },
       false},
      {"control character after the NUL",
       [](TunRequest& request) { request.uuid[sizeof(request.uuid) - 1] = '\n'; }, true},
      {"empty sni", [](TunRequest& request) { request.sni[0] = '\0'; }, false},
      {"empty fingerprint", [](TunRequest& request) { request.fingerprint[0] = '\0'; }, false},
      {"empty short id and flow",
       [](TunRequest& request) { request.short_id[0] = request.flow[0] = '\0'; }, true},
      {"byte 0x80 and above", [](TunRequest& request) { request.address[0] = '\xff'; }, true},
  };
  for (const ValidateCase& test : cases) {
    SCOPED_TRACE(test.description);
    TunRequest request;
    ASSERT_TRUE(PackTunRequest(Profile(), request));
    test.change(request);
    EXPECT_EQ(TunRequestValid(request), test.valid);
  }
}

// message_terminated tells whether the last byte of the message stays NUL once the rest has been
// filled.
struct ReplyCase {
  const char* description;
  std::uint32_t magic;
  std::uint32_t state;
  std::uint32_t port;
  bool message_terminated;
  bool valid;
};

TEST(TunReplyValid, AcceptsOnlyWellFormedReplies) {
  // The port matters only in the connected state, where it has to lie between 1 and 65535; an
  // error reply may carry 0. The wrong magic is the right one with its four bytes in reverse
  // order, as a mix-up of byte order would give.
  const ReplyCase cases[] = {
      {"idle before the first connect", kTunMagic, kTunStateIdle, 17997, true, true},
      {"error with port 0", kTunMagic, kTunStateError, 0, true, true},
      {"connected", kTunMagic, kTunStateConnected, 1, true, true},
      {"connected on port 65535", kTunMagic, kTunStateConnected, 65535, true, true},
      {"connected on port 0", kTunMagic, kTunStateConnected, 0, true, false},
      {"connected on port 65536", kTunMagic, kTunStateConnected, 65536, true, false},
      {"state 4", kTunMagic, 4, 17997, true, false},
      {"wrong magic", 0x01004659, kTunStateIdle, 17997, true, false},
      {"message without a NUL", kTunMagic, kTunStateBusy, 17997, false, false},
  };
  for (const ReplyCase& test : cases) {
    SCOPED_TRACE(test.description);
    TunReply reply;
    InitTunReply(reply);
    reply.magic = test.magic;
    reply.state = test.state;
    reply.port = test.port;
    // Fills all but the last byte, so the NUL left by InitTunReply ends the message, or fills that
    // byte too and leaves the message open.
    std::memset(reply.message, 'm', sizeof(reply.message) - (test.message_terminated ? 1 : 0));
    EXPECT_EQ(TunReplyValid(reply), test.valid);
  }
}

TEST(MakeTunFailureReply, CarriesTheErrorInTheErrorState) {
  const TunReply reply = MakeTunFailureReply(kTunErrorTimeout);
  // After the magic comes the error, b4 05 00 00 or 0x05B4, which is 1460, and then state 3. The
  // rest is zero: port 0, which the error state allows, and an empty message.
  std::array<std::uint8_t, 272> expected{0x01, 0x00, 0x46, 0x59, 0xb4, 0x05, 0, 0, 0x03};
  std::array<std::uint8_t, 272> actual;
  std::memcpy(actual.data(), &reply, sizeof(reply));
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(TunReplyValid(reply));
}

}  // namespace
}  // namespace yunfan

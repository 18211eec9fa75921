/*
 * Pins the exact text that the Mihomo configuration writer produces and the results it reports
 * when it cannot write. Expected files are joined from shared text blocks whose values repeat
 * those of one sample profile, so the sample and the blocks must change together. Most tests write
 * into a real temporary directory and read the file back. Rendering, quoting and rule building are
 * also checked as plain values, and failing disk steps are simulated by a fake directory that logs
 * its calls.
 */
#include "engine/config/mihomo_config_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/config/mihomo_rules.h"
#include "engine/config/quote_json_string.h"
#include "engine/fake_runtime_directory.h"
#include "engine/profile/connection_profile.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::TemporaryDirectory;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Must stay equal to the quoted secret in kHead, because the variants are compared byte for byte.
constexpr char kSecret[] = "0123456789abcdef0123456789abcdef";

// The connection values reappear in kProxies. The two modes only choose blocks: the routing mode
// picks the rule list, and the capture mode decides whether kTunBlock is present.
ConnectionProfile Profile(RoutingMode routing_mode, CaptureMode capture_mode) {
  ConnectionProfile profile;
  profile.address = "203.0.113.7";
  profile.port = 443;
  profile.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
  profile.network = "tcp";
  profile.sni = "www.example.com";
  profile.public_key = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0";
  profile.short_id = "6ba85179e30d4fc2";
  profile.fingerprint = "chrome";
  profile.flow = "xtls-rprx-vision";
  profile.routing_mode = routing_mode;
  profile.capture_mode = capture_mode;
  return profile;
}

// Binary mode keeps line ends untranslated, so the byte comparison also holds on Windows. A file
// that cannot be opened reads as an empty string, which then fails the comparison.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Common to all four variants. The port and the secret are the arguments the variant test passes
// in; the other lines depend on neither mode.
constexpr char kHead[] =
    "mixed-port: 17997\n"
    "allow-lan: false\n"
    "bind-address: 127.0.0.1\n"
    "geodata-mode: true\n"
    "external-controller: 127.0.0.1:0\n"
    "secret: \"0123456789abcdef0123456789abcdef\"\n"
    "mode: rule\n";

// Expected between kHead and kProxies, and only with CaptureMode::kTun. The #PROXY suffix on the
// nameserver sends those queries through the proxy of that name, so it has to match the name in
// kProxies.
constexpr char kTunBlock[] =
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

// The rules refer to this entry by its name, PROXY. Text taken from the profile is quoted, while
// the port is a bare number. The flow line comes last and is the one that disappears when the
// profile has no flow.
constexpr char kProxies[] =
    "proxies:\n"
    "  - name: PROXY\n"
    "    type: vless\n"
    "    udp: true\n"
    "    server: \"203.0.113.7\"\n"
    "    port: 443\n"
    "    uuid: \"b831381d-6324-4d53-ad4f-8cda48b30811\"\n"
    "    network: \"tcp\"\n"
    "    tls: true\n"
    "    servername: \"www.example.com\"\n"
    "    client-fingerprint: \"chrome\"\n"
    "    reality-opts:\n"
    "      public-key: \"jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0\"\n"
    "      short-id: \"6ba85179e30d4fc2\"\n"
    "    flow: \"xtls-rprx-vision\"\n";

// Global routing has only the catch-all, so whatever is captured goes to the proxy.
constexpr char kGlobalRules[] =
    "rules:\n"
    "  - MATCH,PROXY\n";

// Order matters because Mihomo applies the first rule that matches: the listed domains reach PROXY
// before the GEOSITE and GEOIP rules can send them DIRECT, and MATCH has to stay last.
constexpr char kSmartRules[] =
    "rules:\n"
    "  - DOMAIN-SUFFIX,google.com,PROXY\n"
    "  - DOMAIN-SUFFIX,google.com.hk,PROXY\n"
    "  - DOMAIN-SUFFIX,google.com.tw,PROXY\n"
    "  - DOMAIN-SUFFIX,google.co.jp,PROXY\n"
    "  - DOMAIN-SUFFIX,google.co.kr,PROXY\n"
    "  - DOMAIN-SUFFIX,google.com.sg,PROXY\n"
    "  - DOMAIN-SUFFIX,google.co.uk,PROXY\n"
    "  - DOMAIN-SUFFIX,google.de,PROXY\n"
    "  - DOMAIN-SUFFIX,google.fr,PROXY\n"
    "  - DOMAIN-SUFFIX,google.ca,PROXY\n"
    "  - DOMAIN-SUFFIX,google.com.au,PROXY\n"
    "  - DOMAIN-SUFFIX,google.co.in,PROXY\n"
    "  - DOMAIN-SUFFIX,google.ru,PROXY\n"
    "  - DOMAIN-SUFFIX,google.es,PROXY\n"
    "  - DOMAIN-SUFFIX,google.it,PROXY\n"
    "  - DOMAIN-SUFFIX,youtube.com,PROXY\n"
    "  - DOMAIN-SUFFIX,youtu.be,PROXY\n"
    "  - DOMAIN-SUFFIX,youtube-nocookie.com,PROXY\n"
    "  - DOMAIN-SUFFIX,yt.be,PROXY\n"
    "  - DOMAIN-SUFFIX,ytimg.com,PROXY\n"
    "  - DOMAIN-SUFFIX,googlevideo.com,PROXY\n"
    "  - DOMAIN-SUFFIX,ggpht.com,PROXY\n"
    "  - DOMAIN-SUFFIX,googleapis.com,PROXY\n"
    "  - DOMAIN-SUFFIX,gstatic.com,PROXY\n"
    "  - DOMAIN-SUFFIX,googleusercontent.com,PROXY\n"
    "  - DOMAIN-SUFFIX,gvt1.com,PROXY\n"
    "  - DOMAIN-SUFFIX,gvt2.com,PROXY\n"
    "  - DOMAIN-SUFFIX,doubleclick.net,PROXY\n"
    "  - DOMAIN-SUFFIX,googlesyndication.com,PROXY\n"
    "  - DOMAIN-SUFFIX,googleadservices.com,PROXY\n"
    "  - DOMAIN-SUFFIX,google-analytics.com,PROXY\n"
    "  - GEOIP,private,DIRECT\n"
    "  - GEOSITE,cn,DIRECT\n"
    "  - GEOIP,CN,DIRECT\n"
    "  - MATCH,PROXY\n";

// One combination of modes with the complete file it must give; the name only labels failures.
struct Variant {
  const char* name;
  RoutingMode routing_mode;
  CaptureMode capture_mode;
  std::string expected;
};

TEST(WriteMihomoConfig, WritesEachVariantByteForByte) {
  // Being a std::string, it makes the additions below concatenate; two character arrays cannot be
  // added.
  const std::string head = kHead;
  // The order makes the file shrink, grow and shrink again: global drops 34 rule lines, smart tun
  // adds them back with the TUN block, and global tun drops them once more. A write that did not
  // truncate would leave old rules at the end.
  const Variant variants[] = {
      {"smart systemProxy", RoutingMode::kSmart, CaptureMode::kSystemProxy,
       head + kProxies + kSmartRules},
      {"global systemProxy", RoutingMode::kGlobal, CaptureMode::kSystemProxy,
       head + kProxies + kGlobalRules},
      {"smart tun", RoutingMode::kSmart, CaptureMode::kTun,
       head + kTunBlock + kProxies + kSmartRules},
      {"global tun", RoutingMode::kGlobal, CaptureMode::kTun,
       head + kTunBlock + kProxies + kGlobalRules},
  };
  TemporaryDirectory temporary;
  // Neither folder is created here, so the writer has to make both levels. All variants share this
  // path so that each write after the first meets an existing file.
  const std::filesystem::path runtime = temporary.path() / "Yunfan" / "runtime";
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    const ConfigFileResult result = WriteMihomoConfig(
        Profile(variant.routing_mode, variant.capture_mode), runtime, kSecret, 17997);
    // Stops the test on failure, since there would be no valid path to read back below.
    ASSERT_TRUE(result.ok) << result.code;
    EXPECT_EQ(result.path, runtime / "mihomo.yaml");
    EXPECT_THAT(result.code, IsEmpty());
    EXPECT_THAT(result.message, IsEmpty());
    // Also replaces the previous variant's longer or shorter file completely.
    EXPECT_EQ(ReadFile(result.path), variant.expected);
  }
}

TEST(WriteMihomoConfig, QuotesHostileTextAndLeavesOutAnEmptyFlow) {
  ConnectionProfile profile = Profile(RoutingMode::kGlobal, CaptureMode::kSystemProxy);
  profile.address = "a\"b\\c";
  // The length is given because the embedded NUL would otherwise end the string after "nul". It
  // counts 3+1 for the tab part, 3+1 for new, 4+1 for line, 3+1 for nul and 3+1 for del, 21 in
  // all.
  profile.uuid = std::string("tab\tnew\nline\rnul\0del\x7f", 21);
  profile.network = "";
  // UTF-8 text outside ASCII must come out unescaped, byte for byte.
  profile.sni = "\xe4\xba\x91\xe5\xb8\x86.example";
  // Two characters, a backslash and a quote, which become four once each is escaped.
  profile.public_key = "\\\"";
  profile.short_id = "";
  profile.fingerprint = "\x1f";
  // Only an empty flow removes its line; the empty network and short id are still written as "".
  profile.flow = "";
  const std::string text = RenderMihomoConfig(profile, "s\"cret", 1);
  EXPECT_EQ(text, std::string("mixed-port: 1\n"
                              "allow-lan: false\n"
                              "bind-address: 127.0.0.1\n"
                              "geodata-mode: true\n"
                              "external-controller: 127.0.0.1:0\n"
                              "secret: \"s\\\"cret\"\n"
                              "mode: rule\n"
                              "proxies:\n"
                              "  - name: PROXY\n"
                              "    type: vless\n"
                              "    udp: true\n"
                              "    server: \"a\\\"b\\\\c\"\n"
                              "    port: 443\n"
                              "    uuid: \"tab\\u0009new\\u000aline\\u000dnul\\u0000del\\u007f\"\n"
                              "    network: \"\"\n"
                              "    tls: true\n"
                              "    servername: \"\xe4\xba\x91\xe5\xb8\x86.example\"\n"
                              "    client-fingerprint: \"\\u001f\"\n"
                              "    reality-opts:\n"
                              "      public-key: \"\\\\\\\"\"\n"
                              "      short-id: \"\"\n") +
                      kGlobalRules);
}

TEST(QuoteJsonString, EscapesOnlyQuotesBackslashesAndControlBytes) {
  EXPECT_EQ(QuoteJsonString(""), "\"\"");
  // Walks the edges of the escaped ranges: 0x1f is escaped but the space after it is not, 0x7e is
  // kept but 0x7f is escaped, and bytes from 0x80 up pass through even where they are not valid
  // UTF-8. The explicit length of 8 keeps the leading NUL.
  EXPECT_EQ(QuoteJsonString(std::string("\0\x01\x1f \x7e\x7f\x80\xff", 8)),
            "\"\\u0000\\u0001\\u001f \x7e\\u007f\x80\xff\"");
  // These characters have a meaning in plain YAML text but none inside double quotes, so they stay
  // as they are.
  EXPECT_EQ(QuoteJsonString("'#: -{}[]&*!|>%@`"), "\"'#: -{}[]&*!|>%@`\"");
}

// The builder returns bare rules; the list indentation, dash and line end seen in kSmartRules are
// added when rendering.
TEST(BuildMihomoRules, EndsBothListsWithTheCatchAll) {
  EXPECT_THAT(BuildMihomoRules(RoutingMode::kGlobal), ElementsAre("MATCH,PROXY"));
  const std::vector<std::string> smart = BuildMihomoRules(RoutingMode::kSmart);
  // 31 domain suffixes, three DIRECT rules and the catch-all make 35. Asserting the size also
  // keeps back() from being called on an empty list.
  ASSERT_EQ(smart.size(), 35u);
  EXPECT_EQ(smart.back(), "MATCH,PROXY");
}

TEST(WriteMihomoConfig, RefusesAPortOutsideTheRangeBeforeTouchingTheDisk) {
  TemporaryDirectory temporary;
  const std::filesystem::path runtime = temporary.path() / "runtime";
  // The nearest values outside 1 to 65535, plus a negative one.
  for (const int port : {0, 65536, -1}) {
    SCOPED_TRACE(port);
    const ConfigFileResult result =
        WriteMihomoConfig(Profile(RoutingMode::kSmart, CaptureMode::kTun), runtime, kSecret, port);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.path.empty());
    EXPECT_EQ(result.code, "invalid_proxy_port");
    EXPECT_EQ(result.message, "Invalid local proxy port.");
    // The directory would be the first thing created, so its absence shows that the port is
    // checked before any disk step.
    EXPECT_FALSE(std::filesystem::exists(runtime));
  }
  for (const int port : {1, 65535}) {
    SCOPED_TRACE(port);
    const ConfigFileResult result =
        WriteMihomoConfig(Profile(RoutingMode::kSmart, CaptureMode::kTun), runtime, kSecret, port);
    ASSERT_TRUE(result.ok);
    // The line end is part of the prefix, so port 1 cannot be satisfied by a longer number such as
    // 17997.
    EXPECT_TRUE(ReadFile(result.path).starts_with("mixed-port: " + std::to_string(port) + "\n"));
  }
}

TEST(WriteMihomoConfig, RefusesARuntimeDirectoryThatIsAFile) {
  TemporaryDirectory temporary;
  const std::filesystem::path runtime = temporary.path() / "runtime";
  // The temporary stream closes at the end of this statement, so the file is in place before the
  // writer tries to create a directory there.
  std::ofstream(runtime) << "not a directory";
  const ConfigFileResult result =
      WriteMihomoConfig(Profile(RoutingMode::kSmart, CaptureMode::kTun), runtime, kSecret, 80);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.path.empty());
  EXPECT_EQ(result.code, "runtime_dir_unavailable");
  EXPECT_EQ(result.message, "Unable to create runtime dir.");
}

// Names the step made to fail, the error expected from it, and the exact sequence of directory
// calls up to that point.
struct FailureCase {
  FakeRuntimeDirectory::Step failing_step;
  const char* code;
  const char* message;
  std::vector<std::string> calls;
};

TEST(WriteMihomoConfig, ReportsEachFailingStep) {
  // A failed create or open ends the sequence at once, with nothing to close. A failed write is
  // still followed by close, and it reports the same message as a failed close, so those two cases
  // share a trace label.
  const FailureCase cases[] = {
      {FakeRuntimeDirectory::Step::kCreate,
       "runtime_dir_unavailable",
       "Unable to create runtime dir.",
       {"create run"}},
      {FakeRuntimeDirectory::Step::kOpen,
       "config_write_failed",
       "Unable to write Mihomo config.",
       {"create run", "open run/mihomo.yaml"}},
      {FakeRuntimeDirectory::Step::kWrite,
       "config_write_failed",
       "Unable to flush Mihomo config.",
       {"create run", "open run/mihomo.yaml", "write", "close"}},
      {FakeRuntimeDirectory::Step::kClose,
       "config_write_failed",
       "Unable to flush Mihomo config.",
       {"create run", "open run/mihomo.yaml", "write", "close"}},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.message);
    // A new fake for each case starts with an empty call log.
    FakeRuntimeDirectory file_system(test.failing_step);
    const ConfigFileResult result = WriteMihomoConfig(
        Profile(RoutingMode::kSmart, CaptureMode::kSystemProxy), "run", kSecret, 80, file_system);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.path.empty());
    EXPECT_EQ(result.code, test.code);
    EXPECT_EQ(result.message, test.message);
    EXPECT_EQ(file_system.calls, test.calls);
  }
}

}  // namespace
}  // namespace yunfan

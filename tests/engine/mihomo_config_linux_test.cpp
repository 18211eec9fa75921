// Reads generated files back with a real YAML parser, so quoting mistakes show up as changed
// values rather than as differences in text.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/config/mihomo_config_writer.h"
#include "engine/config/mihomo_rules.h"
#include "engine/profile/connection_profile.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::TemporaryDirectory;

// Each text has something YAML could misread: quotes, escapes, control characters, indicators or
// outer spaces. The one with a NUL gives its length, 12, because a plain literal would end at the
// NUL. The backslash before u0041 is a real character and must not come back as "A".
const std::string kHostileTexts[] = {
    "plain",
    "quote \" and backslash \\ and \\u0041",
    "tab\tnewline\ncarriage\rreturn",
    std::string("nul\0and del\x7f", 12),
    "\xe4\xba\x91\xe5\xb8\x86 \xf0\x9f\x9a\xa2 caf\xc3\xa9",
    "# not a comment: - [list] {map} &anchor *alias !tag |",
    " leading and trailing space ",
    "",
};

// The added letters keep those fields non-empty for the empty text and make a swap of two fields
// visible. network, short_id and fingerprint take the text bare, so they cover the empty value.
ConnectionProfile HostileProfile(const std::string& text, const char* routing_mode,
                                 const char* capture_mode) {
  ConnectionProfile profile;
  profile.address = text + "a";
  profile.port = 8443;
  profile.uuid = text + "u";
  profile.network = text;
  profile.sni = text + "s";
  profile.public_key = text + "k";
  profile.short_id = text;
  profile.fingerprint = text;
  profile.flow = text + "f";
  profile.routing_mode = routing_mode;
  profile.capture_mode = capture_mode;
  return profile;
}

// Two routing modes, two capture modes and eight texts give 32 configurations, each written,
// parsed and compared field by field.
TEST(MihomoConfigYaml, ParsesBackToTheSameValuesInEveryVariant) {
  TemporaryDirectory temporary;
  for (const char* routing_mode : {"smart", "global"}) {
    for (const char* capture_mode : {"systemProxy", "tun"}) {
      for (const std::string& text : kHostileTexts) {
        SCOPED_TRACE(std::string(routing_mode) + " " + capture_mode + " [" + text + "]");
        const ConnectionProfile profile = HostileProfile(text, routing_mode, capture_mode);
        // 65535 is the highest port there is, so a value cut to a signed 16-bit number would show.
        const ConfigFileResult result =
            WriteMihomoConfig(profile, temporary.path(), text + "secret", 65535);
        ASSERT_TRUE(result.ok) << result.code;

        const YAML::Node root = YAML::LoadFile(result.path.string());
        // as<T>() throws when a key is missing or does not convert, and that fails the test too.
        EXPECT_EQ(root["mixed-port"].as<int>(), 65535);
        EXPECT_FALSE(root["allow-lan"].as<bool>());
        EXPECT_EQ(root["bind-address"].as<std::string>(), "127.0.0.1");
        EXPECT_EQ(root["secret"].as<std::string>(), text + "secret");
        // Stays "rule" in the global variant as well; the routing mode shows in the rules list
        // instead.
        EXPECT_EQ(root["mode"].as<std::string>(), "rule");

        ASSERT_EQ(root["proxies"].size(), 1u);
        const YAML::Node proxy = root["proxies"][0];
        EXPECT_EQ(proxy["name"].as<std::string>(), "PROXY");
        EXPECT_EQ(proxy["type"].as<std::string>(), "vless");
        EXPECT_EQ(proxy["server"].as<std::string>(), profile.address);
        EXPECT_EQ(proxy["port"].as<int>(), 8443);
        EXPECT_EQ(proxy["uuid"].as<std::string>(), profile.uuid);
        EXPECT_EQ(proxy["network"].as<std::string>(), profile.network);
        EXPECT_TRUE(proxy["tls"].as<bool>());
        EXPECT_EQ(proxy["servername"].as<std::string>(), profile.sni);
        EXPECT_EQ(proxy["client-fingerprint"].as<std::string>(), profile.fingerprint);
        EXPECT_EQ(proxy["reality-opts"]["public-key"].as<std::string>(), profile.public_key);
        EXPECT_EQ(proxy["reality-opts"]["short-id"].as<std::string>(), profile.short_id);
        EXPECT_EQ(proxy["flow"].as<std::string>(), profile.flow);

        // The expected list comes from the rule builder itself, so this checks that the rules
        // survive the file, not which rules they are.
        EXPECT_EQ(root["rules"].as<std::vector<std::string>>(),
                  BuildMihomoRules(/*global=*/profile.routing_mode == "global"));

        const bool tun = profile.capture_mode == "tun";
        // These three sections belong to tun capture alone. With systemProxy the keys must be
        // absent, not merely empty.
        EXPECT_EQ(root["tun"].IsDefined(), tun);
        EXPECT_EQ(root["dns"].IsDefined(), tun);
        EXPECT_EQ(root["ipv6"].IsDefined(), tun);
        if (tun) {
          EXPECT_EQ(root["tun"]["device"].as<std::string>(), "Yunfan");
          EXPECT_EQ(root["tun"]["dns-hijack"].as<std::vector<std::string>>(),
                    std::vector<std::string>{"any:53"});
          // The part after # is the name of the proxy above, through which Mihomo sends these
          // queries. It must come back as part of the value and not be lost as a YAML comment.
          EXPECT_EQ(root["dns"]["nameserver"].as<std::vector<std::string>>(),
                    std::vector<std::string>{"https://1.1.1.1/dns-query#PROXY"});
          EXPECT_EQ(root["dns"]["direct-nameserver"].as<std::vector<std::string>>(),
                    std::vector<std::string>{"223.5.5.5"});
        }
      }
    }
  }
}

// lstat looks at a link itself rather than its target. The mask drops the file type and keeps the
// permission, set-id and sticky bits. If the call fails the result is 0, which matches no mode
// expected here.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// pread from offset 0 leaves the file position alone, so the same descriptor can be read again
// from the start. It returns at most 4096 bytes, and an empty string on an error.
std::string ReadAll(int fd) {
  std::string text(4096, '\0');
  const ssize_t count = ::pread(fd, text.data(), text.size(), 0);
  text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return text;
}

// Three writes to one folder: into a new one, over a file that someone still holds open, and onto
// a link planted at the file's path.
TEST(WriteMihomoConfig, CreatesAFreshPrivateFileInAPrivateFolder) {
  TemporaryDirectory temporary;
  const auto runtime = temporary.path() / "Yunfan" / "runtime";
  const ConnectionProfile profile = HostileProfile("x", "smart", "tun");
  // A lax creation mask must not matter: the modes are set when the entries are made.
  const mode_t previous_mask = ::umask(0);
  ConfigFileResult result = WriteMihomoConfig(profile, runtime, "secret", 17997);
  ::umask(previous_mask);
  ASSERT_TRUE(result.ok) << result.code;
  EXPECT_EQ(ModeOf(runtime), 0700u);
  EXPECT_EQ(ModeOf(result.path), 0600u);

  // Someone who held the old file open, or put a link where it was, sees nothing new.
  std::filesystem::permissions(runtime, std::filesystem::perms::all);
  // Held across the next write. If the writer truncated and refilled the file, this descriptor
  // would show the second secret; with a new file in its place, it still shows the old text.
  const int old_file = ::open(result.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_file, 0);
  const std::string old_text = ReadAll(old_file);
  result = WriteMihomoConfig(profile, runtime, "second secret", 17997);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(ModeOf(runtime), 0700u) << "an existing folder is locked down again";
  EXPECT_EQ(ReadAll(old_file), old_text);
  ::close(old_file);

  const auto victim = temporary.path() / "victim";
  std::ofstream(victim) << "untouched";
  std::filesystem::remove(result.path);
  // A writer that opened this path and followed the link would put the third secret into victim.
  std::filesystem::create_symlink(victim, result.path);
  result = WriteMihomoConfig(profile, runtime, "third secret", 17997);
  ASSERT_TRUE(result.ok);
  // symlink_status does not follow links. is_regular_file on the path alone would accept a link to
  // a regular file.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(result.path)));
  EXPECT_EQ(ModeOf(result.path), 0600u);
  std::ifstream victim_file(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim_file), {}), "untouched");
}

// Both refusals are checked twice: by the error code, and by the folder staying empty, so nothing
// was written before the refusal.
TEST(WriteMihomoConfig, RefusesARuntimeFolderThatIsALinkOrAnotherAccounts) {
  TemporaryDirectory temporary;
  const auto elsewhere = temporary.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  const auto link = temporary.path() / "link";
  std::filesystem::create_directory_symlink(elsewhere, link);
  const ConnectionProfile profile = HostileProfile("x", "smart", "tun");
  // The target is an ordinary folder of the same account, so it is the link itself that is
  // refused.
  EXPECT_EQ(WriteMihomoConfig(profile, link, "secret", 17997).code, "runtime_dir_unavailable");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  // Giving a folder away takes root. Without it the link half above has still been checked.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another account";
  const auto planted = temporary.path() / "planted";
  std::filesystem::create_directory(planted);
  // Root could write to this folder whatever its modes are, so the refusal has to come from
  // looking at the owner, not from a failed write.
  ASSERT_EQ(::chown(planted.c_str(), 1000, 1000), 0);
  EXPECT_EQ(WriteMihomoConfig(profile, planted, "secret", 17997).code, "runtime_dir_unavailable");
  EXPECT_TRUE(std::filesystem::is_empty(planted));
}

}  // namespace
}  // namespace yunfan

/*
 * Runs the GSettings-backed proxy settings against the real GNOME proxy schema, stored in a
 * private config folder. The first tests check how the three values map to keys, which server
 * texts are refused, and that a read text can be written back without loss. Later ones drive
 * SystemProxyController through apply and restore with a file journal, and classify server texts
 * left by an interrupted write. The last pair starts this test binary again with no schema to be
 * found.
 */
#include "engine/proxy/gsettings_proxy_settings_linux.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/platform/file_journal_storage.h"
#include "engine/proxy/system_proxy_controller.h"
#include "fake_user_proxy_settings.h"
#include "proxy_result_printer.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::TemporaryDirectory;

// GSettings picks its backend once per process: every test here shares one keyfile backend in
// a private folder, and each starts from the schema defaults.
class GSettingsProxy : public ::testing::Test {
 protected:
  // Runs before the first fixture object exists, and so before settings_ is constructed. Setting
  // the variables any later could let GSettings settle on the developer's own backend and change
  // real desktop settings.
  static void SetUpTestSuite() {
    config_home_ = new TemporaryDirectory;
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", config_home_->path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete config_home_;
    config_home_ = nullptr;
  }

  // The keyfile outlives each test, so values left by the previous one are deleted here. The
  // access check comes first so that a machine without the schema gets a clear message.
  void SetUp() override {
    ASSERT_TRUE(settings_.CanReadAndWrite()) << "the GNOME proxy schema is not installed";
    ASSERT_TRUE(settings_.DeleteProxyEnable());
    ASSERT_TRUE(settings_.DeleteText(ProxyTextSetting::kProxyServer));
    ASSERT_TRUE(settings_.DeleteText(ProxyTextSetting::kAutoConfigUrl));
  }

  ProxyValues Read() {
    return {settings_.ReadProxyEnable(), settings_.ReadText(ProxyTextSetting::kProxyServer),
            settings_.ReadText(ProxyTextSetting::kAutoConfigUrl)};
  }

  // The http or https child of the proxy schema.
  struct Child {
    explicit Child(const char* scheme) {
      GSettings* proxy = g_settings_new("org.gnome.system.proxy");
      // The child holds its own reference, so the parent can be released at once.
      settings = g_settings_get_child(proxy, scheme);
      g_object_unref(proxy);
    }
    ~Child() { g_object_unref(settings); }
    GSettings* get() const { return settings; }
    GSettings* settings;
  };

  // Every host and port key with its own value, or "-" where the schema default rules.
  static std::string Snapshot() {
    std::string text;
    for (const char* scheme : {"http", "https"}) {
      Child child(scheme);
      for (const char* key : {"host", "port"}) {
        // Gives null when the key has no value of its own, even though a plain get would return
        // the schema default. That is how a key set to its default value is told from one never
        // set.
        GVariant* value = g_settings_get_user_value(child.get(), key);
        // Both branches allocate with GLib, so one g_free fits either. A stored string prints in
        // quotes, so a host of "-" shows as '-' and cannot be mistaken for an unset key. For
        // example, only http set to proxy.corp and 8080 gives http.host='proxy.corp'
        // http.port=8080 https.host=- https.port=-.
        gchar* printed = value != nullptr ? g_variant_print(value, TRUE) : g_strdup("-");
        text += std::string(scheme) + "." + key + "=" + printed + " ";
        g_free(printed);
        if (value != nullptr) g_variant_unref(value);
      }
    }
    return text;
  }

  static TemporaryDirectory* config_home_;
  GSettingsProxySettings settings_;
};

TemporaryDirectory* GSettingsProxy::config_home_ = nullptr;

TEST_F(GSettingsProxy, MapsTheThreeValuesBothWays) {
  EXPECT_EQ(Read(), ProxyValues{}) << "defaults read as absent";

  ASSERT_TRUE(settings_.WriteProxyEnable(2));
  ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kAutoConfigUrl, "http://wpad.corp/p.pac"));
  ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer, "http=proxy.corp:8080"));
  EXPECT_EQ(Read(), (ProxyValues{2, "http=proxy.corp:8080", "http://wpad.corp/p.pac"}));

  ASSERT_TRUE(settings_.WriteProxyEnable(1));
  // The https host has colons of its own, so splitting at the first one would leave ":1:443",
  // which is no port. The PAC address written earlier must survive this change of the other two
  // values.
  ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer,
                                  "http=127.0.0.1:17997;https=fe80::1:443"));
  EXPECT_EQ(Read(),
            (ProxyValues{1, "http=127.0.0.1:17997;https=fe80::1:443", "http://wpad.corp/p.pac"}));

  EXPECT_FALSE(settings_.WriteProxyEnable(3));
  ASSERT_TRUE(settings_.DeleteText(ProxyTextSetting::kProxyServer));
  ASSERT_TRUE(settings_.DeleteProxyEnable());
  // The refused 3 and the two deletes must not touch the PAC address.
  EXPECT_EQ(Read(), (ProxyValues{std::nullopt, std::nullopt, "http://wpad.corp/p.pac"}));
}

TEST_F(GSettingsProxy, RefusesServerTextsItCannotStore) {
  // In order: no scheme, no port, a scheme other than http and https, http given twice, a port one
  // above 65535, a negative port, digits followed by a letter, and an empty host and port.
  for (const char* text : {"proxy:8080", "http=proxy", "ftp=proxy:21", "http=a:1;http=b:2",
                           "http=proxy:65536", "http=proxy:-1", "http=proxy:80x", "http=:"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(settings_.WriteText(ProxyTextSetting::kProxyServer, text));
  }
}

// Whatever the user's http and https children hold, reading them as one text and writing that
// text back leaves every key as it was, including which keys had a value of their own.
TEST_F(GSettingsProxy, WritesBackExactlyWhatItRead) {
  struct Endpoint {
    const char* host;  // null: no value of its own
    int port;          // -1: no value of its own
  };
  struct Case {
    Endpoint http;
    Endpoint https;
  };
  // The hosts contain characters that also separate the parts of a server text. Joined unescaped,
  // the host "a;https=evil" would read back as a second https entry. Other rows cover the port
  // limits 0 and 65535, an empty host that is set as opposed to unset, and endpoints with only a
  // host or only a port.
  const Case cases[] = {
      {{"proxy.corp", 8080}, {nullptr, -1}},
      {{"a;https=evil", 1}, {"b;c", 2}},
      {{"100%;=:", 0}, {"%3B%25", 65535}},
      {{"", 3128}, {"only-host", -1}},
      {{nullptr, 8080}, {"\u4ee3\u7406 \"x\"", 443}},
      {{"fe80::1", 443}, {nullptr, -1}},
      {{"%-", 80}, {"-", -1}},
  };
  for (const Case& test : cases) {
    // Sets or resets all four keys, so nothing from the previous row leaks into this one.
    for (const auto& [scheme, endpoint] : {std::pair{"http", test.http}, {"https", test.https}}) {
      Child child(scheme);
      if (endpoint.host != nullptr) {
        g_settings_set_string(child.get(), "host", endpoint.host);
      } else {
        g_settings_reset(child.get(), "host");
      }
      if (endpoint.port >= 0) {
        g_settings_set_int(child.get(), "port", endpoint.port);
      } else {
        g_settings_reset(child.get(), "port");
      }
    }
    // GSettings may still be storing the values after the setters return, so wait for pending
    // writes before taking the snapshot.
    g_settings_sync();
    const std::string before = Snapshot();
    SCOPED_TRACE(before);

    const auto server = settings_.ReadText(ProxyTextSetting::kProxyServer);
    ASSERT_TRUE(server);
    // Changes the keys first; otherwise a write-back that did nothing would pass as well.
    ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer, "http=127.0.0.1:1"));
    ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer, *server));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(settings_.ReadText(ProxyTextSetting::kProxyServer), server);
  }
}

TEST_F(GSettingsProxy, ControllerAppliesAndRestoresTheUsersSettingsExactly) {
  ASSERT_TRUE(settings_.WriteProxyEnable(2));
  ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kAutoConfigUrl, "http://wpad.corp/p.pac"));
  ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer, "http=proxy.corp:8080"));
  const ProxyValues before = Read();

  TemporaryDirectory runtime;
  FileJournalStorage journal(runtime.path() / "proxy.snapshot");
  SystemProxyController controller(settings_, journal);
  ASSERT_TRUE(controller.Apply(17997).ok);
  // Apply also removes the PAC address, so the journal is the only place that still holds it for
  // the restore below.
  EXPECT_EQ(Read(), (ProxyValues{1, "http=127.0.0.1:17997;https=127.0.0.1:17997", std::nullopt}));

  // A recovery process that only has the journal puts everything back.
  GSettingsProxySettings recovery_settings;
  SystemProxyController recovery(recovery_settings, journal);
  ASSERT_TRUE(recovery.Restore().ok);
  EXPECT_EQ(Read(), before);
  EXPECT_FALSE(std::filesystem::exists(journal.path()));
}

TEST_F(GSettingsProxy, ControllerLeavesAUsersChangeAlone) {
  TemporaryDirectory runtime;
  FileJournalStorage journal(runtime.path() / "proxy.snapshot");
  SystemProxyController controller(settings_, journal);
  ASSERT_TRUE(controller.Apply(17997).ok);

  ASSERT_TRUE(settings_.WriteProxyEnable(0));  // the user turned the proxy off meanwhile
  ASSERT_TRUE(controller.Restore().ok);
  // One changed value is enough for Restore to step back: the server text still holds what Apply
  // wrote, yet it stays too. Restore still reports success and the journal goes, so no later
  // recovery can undo the user's choice.
  EXPECT_EQ(settings_.ReadProxyEnable(), 0u);
  EXPECT_EQ(settings_.ReadText(ProxyTextSetting::kProxyServer),
            "http=127.0.0.1:17997;https=127.0.0.1:17997");
  EXPECT_FALSE(std::filesystem::exists(journal.path()));
}

// Runs where no GSettings schema can be found when started by the next test; skipped otherwise.
// A server written key by key and cut short is any mix of the two texts' hosts and ports; a key
// holding a third value is someone's change.
TEST_F(GSettingsProxy, TellsAServerWrittenPartwayFromAnotherOne) {
  // The two texts differ in all four keys, so each key of a current text shows which of them it
  // came from.
  const std::optional<std::string> user = "http=proxy.corp:3128;https=secure.corp:3129";
  const std::optional<std::string> ours = "http=127.0.0.1:7890;https=127.0.0.1:7890";
  struct Case {
    std::optional<std::string> current;
    std::optional<std::string> before;
    bool partly_written;
  };
  // Each key is judged alone. In the fourth row the http host is ours while port 3128 and both
  // https keys are the user's, so it counts as a partial write. In the seventh, elsewhere.corp is
  // in neither text, and that one host makes the whole text someone's change.
  const Case cases[] = {
      {user, user, true},
      {ours, user, true},
      {"http=127.0.0.1:7890;https=secure.corp:3129", user, true},
      {"http=127.0.0.1:3128;https=secure.corp:3129", user, true},
      {"http=127.0.0.1:7890", std::nullopt, true},  // the https keys still at their defaults
      {std::nullopt, std::nullopt, true},
      {"http=elsewhere.corp:7890;https=127.0.0.1:7890", user, false},
      {"http=127.0.0.1:7890;https=secure.corp:8080", user, false},
      {"http=127.0.0.1:7890", user, false},  // https keys reset: not a step of either write
      {std::nullopt, user, false},
      {"not a server text", user, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.current.value_or("absent") + " over " + test.before.value_or("absent"));
    EXPECT_EQ(
        settings_.IsPartlyWritten(ProxyTextSetting::kProxyServer, test.current, test.before, ours),
        test.partly_written);
  }
  // This address equals neither the earlier value nor the absent new one, so it is not a step of
  // the write.
  EXPECT_FALSE(settings_.IsPartlyWritten(ProxyTextSetting::kAutoConfigUrl, "http://a/b.pac",
                                         "http://a/c.pac", std::nullopt));
}

TEST(GSettingsProxyWithoutSchemaHelper, DeniesAccess) {
  if (std::getenv("YUNFAN_NO_SCHEMA") == nullptr) GTEST_SKIP() << "runs only without a schema";
  GSettingsProxySettings settings;
  EXPECT_FALSE(settings.CanReadAndWrite());
  // Calls made despite the denied access must report failure too, not abort the process.
  EXPECT_EQ(settings.ReadProxyEnable(), std::nullopt);
  EXPECT_FALSE(settings.WriteProxyEnable(1));
  TemporaryDirectory runtime;
  FileJournalStorage journal(runtime.path() / "proxy.snapshot");
  SystemProxyController controller(settings, journal);
  EXPECT_EQ(controller.Apply(17997).code, "proxy_access_denied");
}

TEST(GSettingsProxyWithoutSchema, DeniesAccessInsteadOfCrashing) {
  TemporaryDirectory empty;
  // GLib loads its schema source once per process, so the missing schema needs a fresh process. It
  // also turns an abort into a failed exit status here instead of ending the whole test run.
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  // GLib searches all three locations, so each must point at the empty folder. YUNFAN_NO_SCHEMA
  // has to match the name the helper reads, because a skipped helper also exits with 0.
  const std::string command = "YUNFAN_NO_SCHEMA=1 XDG_DATA_DIRS='" + empty.path().string() +
                              "' XDG_DATA_HOME='" + empty.path().string() +
                              "' GSETTINGS_SCHEMA_DIR='" + empty.path().string() + "' '" + self +
                              "' --gtest_filter=GSettingsProxyWithoutSchemaHelper.DeniesAccess";
  EXPECT_EQ(std::system(command.c_str()), 0) << "the helper failed (its output is above)";
}

}  // namespace
}  // namespace yunfan

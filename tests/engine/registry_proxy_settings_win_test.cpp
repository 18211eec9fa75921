/*
 * Runs RegistryProxySettings against a real registry key, first alone and then under
 * SystemProxyController with a file journal. SetRaw and RawBytes bypass the class under test, to
 * plant values of types it has to ignore and to see what it really stored. Read gathers the three
 * settings into one object that can be compared, in which an absent value is empty. The controller
 * tests apply a proxy, restore, and compare the key with its expected state.
 */
#include "engine/proxy/registry_proxy_settings_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <random>

#include "engine/platform/file_journal_storage.h"
#include "engine/platform/handles_win.h"
#include "engine/proxy/proxy_journal_path.h"
#include "engine/proxy/system_proxy_controller.h"
#include "fake_user_proxy_settings.h"
#include "support/scoped_local_app_data_win.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::ScopedLocalAppData;
using testing::TemporaryDirectory;

// A private subkey of HKEY_CURRENT_USER standing in for Internet Settings, removed afterwards.
class RegistryProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY created = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &created, nullptr),
              ERROR_SUCCESS);
    // Closes the handle when SetUp ends; the key itself stays until TearDown deletes it.
    UniqueRegistryKey owner(created);
  }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

  void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY opened = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_SET_VALUE, &opened),
              ERROR_SUCCESS);
    UniqueRegistryKey key(opened);
    ASSERT_EQ(::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }

  std::vector<BYTE> RawBytes(const wchar_t* name, DWORD* type) {
    // The first call asks for the size only, the second fills the buffer. RRF_NOEXPAND returns a
    // REG_EXPAND_SZ text as stored, with its variables unreplaced.
    DWORD size = 0;
    ::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, type, nullptr,
                   &size);
    std::vector<BYTE> bytes(size);
    ::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, type,
                   bytes.data(), &size);
    return bytes;
  }

  ProxyValues Read() {
    return {settings_.ReadProxyEnable(), settings_.ReadText(ProxyTextSetting::kProxyServer),
            settings_.ReadText(ProxyTextSetting::kAutoConfigUrl)};
  }

  // Must stay declared before settings_, which is built from it. The random number keeps test runs
  // that overlap from sharing a key.
  const std::wstring key_ =
      L"Software\\Yunfan\\Tests\\Proxy" + std::to_wstring(std::random_device()());
  RegistryProxySettings settings_{key_};
};

TEST_F(RegistryProxy, ReadsOnlyTheRightTypesAndWritesStringsWithTheirNul) {
  EXPECT_TRUE(settings_.CanReadAndWrite());
  EXPECT_EQ(Read(), ProxyValues{});

  const wchar_t expandable[] = L"%TEMP%\\proxy.pac";
  SetRaw(L"AutoConfigURL", REG_EXPAND_SZ, expandable, sizeof(expandable));
  const wchar_t server_with_nuls[] = L"corp:3128\0\0";
  SetRaw(L"ProxyServer", REG_SZ, server_with_nuls, sizeof(server_with_nuls));
  const char not_a_dword[] = "1";
  SetRaw(L"ProxyEnable", REG_BINARY, not_a_dword, 1);
  // The expandable text and the binary value count as absent because of their types, while the
  // string is read up to its first NUL and loses the extra ones.
  EXPECT_EQ(Read(), (ProxyValues{std::nullopt, "corp:3128", std::nullopt}));

  ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer, "代理:8080"));
  DWORD type = 0;
  const auto bytes = RawBytes(L"ProxyServer", &type);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  const std::wstring expected = L"\u4ee3\u7406:8080";
  // Seven characters and the NUL, at two bytes each, make 16 bytes.
  EXPECT_EQ(bytes.size(), (expected.size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(settings_.ReadText(ProxyTextSetting::kProxyServer), "代理:8080");

  ASSERT_TRUE(settings_.WriteProxyEnable(1));
  EXPECT_EQ(settings_.ReadProxyEnable(), 1u);
  ASSERT_TRUE(settings_.DeleteProxyEnable());
  EXPECT_TRUE(settings_.DeleteProxyEnable()) << "deleting an absent value succeeds";
  EXPECT_EQ(settings_.ReadProxyEnable(), std::nullopt);
}

TEST_F(RegistryProxy, ControllerAppliesAndRestoresExactly) {
  ASSERT_TRUE(settings_.WriteProxyEnable(0));
  ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kAutoConfigUrl, "http://wpad.corp/p.pac"));
  // Enable is 0, the server absent and the auto-config address set. Apply changes all three, so
  // the restore has to reset one value, delete one and create one again.
  const ProxyValues before = Read();

  TemporaryDirectory local_app_data;
  // Must come before ProxyJournalPath is called, which takes the folder from this variable;
  // otherwise the journal would land in the user's real folder.
  ScopedLocalAppData environment(local_app_data.path().wstring());
  FileJournalStorage journal(ProxyJournalPath());
  ASSERT_EQ(journal.path(), local_app_data.path() / "Yunfan" / "runtime" / "proxy.snapshot");
  SystemProxyController controller(settings_, journal);
  ASSERT_TRUE(controller.Apply(17997).ok);
  EXPECT_EQ(Read(), (ProxyValues{1, "http=127.0.0.1:17997;https=127.0.0.1:17997", std::nullopt}));

  // The second controller shares just the key and the journal with the first, as after a restart,
  // so what it restores cannot come from the first one's memory.
  RegistryProxySettings recovery_settings(key_);
  SystemProxyController recovery(recovery_settings, journal);
  ASSERT_TRUE(recovery.Restore().ok);
  EXPECT_EQ(Read(), before) << "absent ProxyServer stays absent";
}

TEST_F(RegistryProxy, ControllerLeavesAUsersChangeAlone) {
  TemporaryDirectory runtime;
  FileJournalStorage journal(runtime.path() / "proxy.snapshot");
  SystemProxyController controller(settings_, journal);
  ASSERT_TRUE(controller.Apply(17997).ok);
  // ProxyServer now differs from the text that Apply wrote, which marks the settings as changed by
  // someone else.
  ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer, "user:1"));

  ASSERT_TRUE(controller.Restore().ok);
  // Enable stays 1 although it was absent before Apply: after a foreign change nothing is put
  // back, yet Restore succeeds and the journal is removed.
  EXPECT_EQ(Read(), (ProxyValues{1, "user:1", std::nullopt}));
  EXPECT_FALSE(std::filesystem::exists(journal.path()));
}

}  // namespace
}  // namespace yunfan

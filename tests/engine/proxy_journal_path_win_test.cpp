#include "engine/proxy/proxy_journal_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace yunfan {
namespace {

// Sets or unsets LOCALAPPDATA for one test and puts the old value back after.
class ScopedLocalAppData {
 public:
  explicit ScopedLocalAppData(const std::optional<std::wstring>& value) {
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(kName, old, 32768);
    if (length > 0 && length < 32768) old_ = std::wstring(old, length);
    Set(value);
  }
  ~ScopedLocalAppData() { Set(old_); }

 private:
  static constexpr wchar_t kName[] = L"LOCALAPPDATA";

  static void Set(const std::optional<std::wstring>& value) {
    ::SetEnvironmentVariableW(kName, value ? value->c_str() : nullptr);
  }

  std::optional<std::wstring> old_;
};

TEST(ProxyJournalPathWinTest, LivesInLocalAppDataWhenItIsShorterThan260Characters) {
  const std::wstring longest = L"C:\\" + std::wstring(256, L'a');  // 259 characters
  struct Case {
    const char* name;
    std::optional<std::wstring> local_app_data;
    std::wstring expected;
  };
  const Case cases[] = {
      {"set", L"C:\\Users\\u\\AppData\\Local",
       L"C:\\Users\\u\\AppData\\Local\\Yunfan\\runtime\\proxy.snapshot"},
      {"259 characters", longest, longest + L"\\Yunfan\\runtime\\proxy.snapshot"},
      {"260 characters", longest + L"a", L""},
      {"empty", L"", L""},
      {"unset", std::nullopt, L""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScopedLocalAppData local_app_data(test.local_app_data);
    EXPECT_EQ(ProxyJournalPath(), std::filesystem::path(test.expected));
  }
}

}  // namespace
}  // namespace yunfan

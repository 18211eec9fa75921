/*
 * Checks that ProxyJournalPath puts the journal below Yunfan\runtime in the local app data folder
 * while that folder's path has fewer than 260 characters, and that it returns an empty path when
 * the variable is longer, empty or unset.
 */
#include "engine/proxy/proxy_journal_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_local_app_data_win.h"

namespace yunfan {
namespace {

using testing::ScopedLocalAppData;

TEST(ProxyJournalPathWinTest, LivesInLocalAppDataWhenItIsShorterThan260Characters) {
  // Three characters of drive prefix plus 256 letters; one more letter makes the 260 case, the
  // first length that is refused.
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

/*
 * Checks how the path of the proxy snapshot file follows from XDG_DATA_HOME and HOME.
 */
#include "engine/proxy/proxy_journal_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_environment_linux.h"

namespace yunfan {
namespace {

using testing::ScopedEnvironment;

TEST(ProxyJournalPathLinuxTest, LivesInTheUsersDataFolder) {
  // An empty optional stands for an unset variable, which is distinct from one set to empty text.
  struct Case {
    const char* name;
    std::optional<std::string> data_home;
    std::optional<std::string> home;
    std::string expected;
  };
  // A data home that is unset, empty or relative falls back to HOME, and HOME must be absolute as
  // well; with neither usable, the path is empty.
  const Case cases[] = {
      {"data home", "/data", "/home/u", "/data/Yunfan/runtime/proxy.snapshot"},
      {"no data home", std::nullopt, "/home/u",
       "/home/u/.local/share/Yunfan/runtime/proxy.snapshot"},
      {"relative data home", "data", "/home/u",
       "/home/u/.local/share/Yunfan/runtime/proxy.snapshot"},
      {"empty data home", "", "/home/u", "/home/u/.local/share/Yunfan/runtime/proxy.snapshot"},
      {"nothing known", std::nullopt, std::nullopt, ""},
      {"relative home only", std::nullopt, "home", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScopedEnvironment data_home("XDG_DATA_HOME", test.data_home);
    ScopedEnvironment home("HOME", test.home);
    EXPECT_EQ(ProxyJournalPath(), std::filesystem::path(test.expected));
  }
}

}  // namespace
}  // namespace yunfan

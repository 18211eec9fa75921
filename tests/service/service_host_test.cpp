#include <gtest/gtest.h>

#include <string>

#include "service/service_host.h"

namespace yunfan {
namespace {

TEST(ConnectFailureMessage, AddsTheDetailsAndFitsTheReply) {
  struct Case {
    const char* name;
    std::string message;
    std::string details;
    std::string expected;
  };
  const std::string long_text(300, 'a');
  // 254 ASCII bytes and a two-byte character: the character would end past byte 255.
  const std::string split_character = std::string(254, 'b') + "\xC3\xA9";
  const Case cases[] = {
      {"no details", "Mihomo did not open the local proxy listener.", "",
       "Mihomo did not open the local proxy listener."},
      {"details", "Mihomo exited during startup.", "1",
       "Mihomo exited during startup. (Windows error 1)"},
      {"too long", long_text, "", long_text.substr(0, 255)},
      {"details cut off", std::string(250, 'c'), "12152", std::string(250, 'c') + " (Win"},
      {"character not split", split_character, "", std::string(254, 'b')},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(ConnectFailureMessage(test.message, test.details), test.expected);
  }
}

}  // namespace
}  // namespace yunfan

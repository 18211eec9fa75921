/*
 * Checks by table how the program reads its own command line. Mode selection sees both the split
 * arguments and the raw text, while the parser for the watched parent sees the arguments alone. A
 * watch switch without numbers therefore still selects the watcher mode, and only the parser
 * refuses it.
 */
#include "desktop/process/process_arguments.h"

#include <gtest/gtest.h>

namespace yunfan {
namespace {

TEST(ProcessArguments, SelectsTheModeFromTheCommandLine) {
  struct Case {
    CommandLine command_line;
    ProcessMode mode;
  };
  // Recovery needs the raw text to match exactly, so a trailing space or quotes give the
  // interactive mode although the split arguments are the same. The watch switch counts only as
  // the first argument and in this exact case.
  const Case cases[] = {
      {{{}, ""}, ProcessMode::kInteractive},
      {{{"--recover-proxy"}, "--recover-proxy"}, ProcessMode::kRecoverProxy},
      {{{"--recover-proxy"}, "--recover-proxy "}, ProcessMode::kInteractive},
      {{{"--recover-proxy"}, "\"--recover-proxy\""}, ProcessMode::kInteractive},
      {{{"--recover-proxy", "x"}, "--recover-proxy x"}, ProcessMode::kInteractive},
      {{{"--watch-parent"}, "--watch-parent"}, ProcessMode::kWatcher},
      {{{"--watch-parent", "1", "2"}, "--watch-parent 1 2"}, ProcessMode::kWatcher},
      {{{"x", "--watch-parent"}, "x --watch-parent"}, ProcessMode::kInteractive},
      {{{"--Watch-Parent"}, "--Watch-Parent"}, ProcessMode::kInteractive},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.command_line.raw);
    EXPECT_EQ(SelectProcessMode(test.command_line), test.mode);
  }
}

TEST(ProcessArguments, AcceptsOnlyPlainNumbersForTheWatchedParent) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::pair<std::uint32_t, std::uint64_t>> parent;
  };
  // The id runs from 1 to 4294967295 and the creation time from 0 to 18446744073709551615; one
  // more is refused, not wrapped. Leading zeros stay decimal: "0133" is 133, not octal 91.
  const Case cases[] = {
      {{"--watch-parent", "1", "0"}, {{1, 0}}},
      {{"--watch-parent", "4294967295", "18446744073709551615"},
       {{4294967295u, 18446744073709551615ull}}},
      {{"--watch-parent", "007", "0133"}, {{7, 133}}},
      {{"--watch-parent", "0", "5"}, std::nullopt},
      {{"--watch-parent", "4294967296", "5"}, std::nullopt},
      {{"--watch-parent", "5", "18446744073709551616"}, std::nullopt},
      {{"--watch-parent", "", "5"}, std::nullopt},
      {{"--watch-parent", "5", ""}, std::nullopt},
      {{"--watch-parent", "+5", "5"}, std::nullopt},
      {{"--watch-parent", "-5", "5"}, std::nullopt},
      {{"--watch-parent", " 5", "5"}, std::nullopt},
      {{"--watch-parent", "5 ", "5"}, std::nullopt},
      {{"--watch-parent", "0x5", "5"}, std::nullopt},
      {{"--watch-parent", "5", "5", "5"}, std::nullopt},
      {{"--watch-parent", "5"}, std::nullopt},
      {{"--watch", "5", "5"}, std::nullopt},
  };
  for (const auto& test : cases) {
    // Each row needs at least two arguments for this index.
    SCOPED_TRACE(test.arguments[1]);
    const auto parent = ParseWatchParentArguments(test.arguments);
    // Ends the test on a mismatch, so test.parent is surely set where it is read below.
    ASSERT_EQ(parent.has_value(), test.parent.has_value());
    if (!parent) continue;
    EXPECT_EQ(parent->process_id, test.parent->first);
    EXPECT_EQ(parent->creation_time, test.parent->second);
  }
}

}  // namespace
}  // namespace yunfan

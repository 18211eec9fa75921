/*
 * Checks, one Windows error code at a time, which ones IsNotFoundError treats as an absent journal
 * and which as a failure to reach an existing one.
 */
#include <gtest/gtest.h>

#include "engine/platform/file_errors_win.h"

namespace yunfan {
namespace {

TEST(FileErrors, TellsAMissingJournalFromAnUnreadableOne) {
  struct Case {
    DWORD error;
    bool not_found;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, true},  {ERROR_PATH_NOT_FOUND, true}, {ERROR_BAD_NETPATH, true},
      {ERROR_NETNAME_DELETED, true}, {ERROR_BAD_NET_NAME, true},   {ERROR_INVALID_NAME, true},
      {ERROR_DIRECTORY, true},       {ERROR_ACCESS_DENIED, false}, {ERROR_SHARING_VIOLATION, false},
      {ERROR_NOT_READY, false},
  };
  for (const Case& test : cases) {
    // The code is streamed because all rows share this one line, so a failure would not otherwise
    // say which row it was.
    EXPECT_EQ(IsNotFoundError(test.error), test.not_found) << test.error;
  }
}

}  // namespace
}  // namespace yunfan

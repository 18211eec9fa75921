/*
 * Tests atomic replace, bounded read and removal on real files in a temporary directory. A record
 * is written over an old one, read back with limits at and just under its size, then removed
 * twice. The second test runs the same calls on paths whose file or folder does not exist.
 */
#include "engine/platform/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::TemporaryDirectory;

using Status = JournalStorage::ReadStatus;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AtomicFileTest, ReplacesWholeFilesAndReadsThemBack) {
  TemporaryDirectory directory;
  const std::filesystem::path target = directory.path() / "record";
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  // Longer than the new contents, so reusing this file without truncating it would leave a tail
  // that the comparison below catches.
  std::ofstream(temporary, std::ios::binary) << "left over from a crash, and longer than the rest";
  std::ofstream(target, std::ios::binary) << "old";

  // The explicit length of 8 keeps the embedded NUL and what follows it; a text-mode write or read
  // could alter the line ends or stop at \x1a.
  const std::string contents("new\r\n\0\x1a\n", 8);
  ASSERT_TRUE(ReplaceFileAtomically(target, contents));
  EXPECT_EQ(ReadAll(target), contents);
  EXPECT_FALSE(std::filesystem::exists(temporary));

  const JournalStorage::ReadResult read = ReadSmallFile(target, contents.size());
  EXPECT_EQ(read.status, Status::kRead);
  EXPECT_EQ(read.contents, contents);
  // The limit is inclusive: 8 bytes fit a limit of 8, and a limit of 7 gives kTooLarge.
  EXPECT_EQ(ReadSmallFile(target, contents.size() - 1).status, Status::kTooLarge);
  EXPECT_NE(ReadSmallFile(directory.path(), 1 << 16).status, Status::kRead);

  EXPECT_TRUE(RemoveFileIfPresent(target));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(RemoveFileIfPresent(target));
}

TEST(AtomicFileTest, TellsMissingFilesFromFailures) {
  TemporaryDirectory directory;
  const std::filesystem::path missing_folder = directory.path() / "missing" / "record";
  EXPECT_EQ(ReadSmallFile(directory.path() / "record", 16).status, Status::kNotFound);
  EXPECT_EQ(ReadSmallFile(missing_folder, 16).status, Status::kNotFound);
  EXPECT_FALSE(ReplaceFileAtomically(missing_folder, "x"));
  EXPECT_TRUE(RemoveFileIfPresent(missing_folder));
}

}  // namespace
}  // namespace yunfan

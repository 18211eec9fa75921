/*
 * Each operation first checks that a path is set and then leaves the file work to the helpers of
 * atomic_file.h. With an empty path reading and writing fail, while removal succeeds because there
 * is nothing to delete.
 */
#include "engine/platform/file_journal_storage.h"

#include <system_error>

#include "engine/platform/atomic_file.h"

namespace yunfan {

bool FileJournalStorage::MakeDirectory() {
  if (!HasLocation()) return false;
  std::error_code error;
  const std::filesystem::path directory = path_.parent_path();
  std::filesystem::create_directories(directory, error);
  // The creation error is tested first, because is_directory reuses the same variable.
  return !error && std::filesystem::is_directory(directory, error);
}

JournalStorage::ReadResult FileJournalStorage::Read(std::size_t max_size) {
  if (!HasLocation()) return {.status = ReadStatus::kFailed, .contents = {}};
  return ReadSmallFile(path_, max_size);
}

bool FileJournalStorage::Replace(std::string_view contents) {
  return HasLocation() && ReplaceFileAtomically(path_, contents);
}

bool FileJournalStorage::Remove() {
  return !HasLocation() || RemoveFileIfPresent(path_);
}

bool FileJournalStorage::SetAside() {
  if (!HasLocation()) return false;
  std::filesystem::path aside = path_;
  // Appends to the full name, so "a.json" becomes "a.json.invalid" and keeps its own extension.
  aside += ".invalid";
  return MoveFileReplacing(path_, aside);
}

}  // namespace yunfan

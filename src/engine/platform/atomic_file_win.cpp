/*
 * Replaces, reads, moves and deletes small files through Win32 calls. A replacement goes from
 * WriteAll through a flush and a close to a move over the target, and a failure at one step stops
 * the later ones, so the target is not touched until the new contents are on disk. Reading sorts
 * its failures with IsNotFoundError, which keeps an absent file apart from an unreadable one.
 */
#include "engine/platform/atomic_file.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "engine/platform/file_errors_win.h"
#include "engine/platform/handles_win.h"

namespace yunfan {
namespace {

bool WriteAll(HANDLE file, std::string_view contents) {
  while (!contents.empty()) {
    // WriteFile takes a 32-bit length, so larger contents go out in pieces: 5368709120 bytes are
    // asked for as 4294967295 and then 1073741825.
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(contents.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (!::WriteFile(file, contents.data(), chunk, &written, nullptr)) return false;
    // Advances by what was really written, so a short write is continued from where it stopped.
    contents.remove_prefix(written);
  }
  return true;
}

}  // namespace

// Errors outside this list, such as access denied or a sharing violation, make ReadSmallFile
// report kFailed.
bool IsNotFoundError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:  // the share went away while the path was looked up
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return true;
    default:
      return false;
  }
}

bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view contents) {
  std::filesystem::path temporary = target;
  temporary += L".tmp";
  // Share mode 0 keeps others from opening the temporary file while it is half written.
  UniqueHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, /*dwShareMode=*/0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  // The close has to come before the move, because this handle shares nothing and would block the
  // rename.
  if (!WriteAll(file.get(), contents) || !::FlushFileBuffers(file.get()) || !file.Close()) {
    return false;
  }
  return ::MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

JournalStorage::ReadResult ReadSmallFile(const std::filesystem::path& path, std::size_t max_size) {
  using Status = JournalStorage::ReadStatus;
  // Sharing delete and write lets a concurrent replace go ahead; this handle keeps reading the
  // file it opened.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return {.status = IsNotFoundError(::GetLastError()) ? Status::kNotFound : Status::kFailed,
            .contents = {}};
  }
  LARGE_INTEGER size{};
  // Pipes and devices are turned away before their size is asked for, and share the kTooLarge
  // status.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size) ||
      static_cast<unsigned long long>(size.QuadPart) > max_size) {
    return {.status = Status::kTooLarge, .contents = {}};
  }
  // Read to the end rather than trusting the size, so a file that grew meanwhile is still caught.
  std::string contents;
  char buffer[4096];
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
      return {.status = Status::kFailed, .contents = {}};
    }
    if (count == 0) break;
    // contents never exceeds max_size, so the subtraction cannot wrap. With max_size 5000, a first
    // read of 4096 leaves 904, and a next read of 905 is refused.
    if (count > max_size - contents.size()) return {.status = Status::kTooLarge, .contents = {}};
    contents.append(buffer, count);
  }
  return {.status = Status::kRead, .contents = std::move(contents)};
}

bool MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of becoming a copy.
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool RemoveFileIfPresent(const std::filesystem::path& path) {
  if (::DeleteFileW(path.c_str())) return true;
  const DWORD error = ::GetLastError();
  // Narrower than IsNotFoundError on purpose of the result: a lost network share does not prove
  // that the file is gone.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace yunfan

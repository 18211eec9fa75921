#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/platform/journal_storage.h"

namespace yunfan {

// Files that are only ever replaced whole: written under the target's name plus ".tmp", flushed
// to disk, then moved over the target, so that after a crash either the old or the new contents
// are there. One implementation per platform.

// Writes `contents` to `target` + ".tmp" (truncating a left-over one), flushes it and moves it
// over `target`, replacing it; returns false on any failure.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view contents);

// Reads `path` whole if it is a regular file of at most `max_size` bytes. "Not found" covers a
// missing file or a missing or invalid directory on its way.
JournalStorage::ReadResult ReadSmallFile(const std::filesystem::path& path, std::size_t max_size);

// Deletes `path`; true when it is gone afterwards, including when it never existed.
bool RemoveFileIfPresent(const std::filesystem::path& path);

// Renames `from` to `to` in the same folder, replacing `to`; false on any failure.
bool MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace yunfan

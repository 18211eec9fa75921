#pragma once

#include <filesystem>

#include "engine/platform/journal_storage.h"

namespace yunfan {

// A journal kept as a real file at a fixed path; an empty path means it has no location.
class FileJournalStorage final : public JournalStorage {
 public:
  explicit FileJournalStorage(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  bool HasLocation() const override { return !path_.empty(); }
  bool MakeDirectory() override;
  ReadResult Read(std::size_t max_size) override;
  bool Replace(std::string_view contents) override;
  bool Remove() override;
  bool SetAside() override;

 private:
  std::filesystem::path path_;
};

}  // namespace yunfan

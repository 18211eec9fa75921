/*
 * Wraps a real journal storage and can make chosen steps fail. A step marked as failing returns
 * its failure result without reaching the real storage, so the journal on disk stays as it was.
 * Several steps can fail at once, each until it is healed.
 */
#pragma once

#include <set>

#include "engine/platform/journal_storage.h"

namespace yunfan {

// Passes every call to a real journal storage unless that step was made to fail.
class FaultyJournalStorage final : public JournalStorage {
 public:
  enum class Step { kLocation, kMakeDirectory, kRead, kReplace, kRemove, kSetAside };

  explicit FaultyJournalStorage(JournalStorage& real) : real_(real) {}

  void Fail(Step step) { failing_.insert(step); }
  void Heal(Step step) { failing_.erase(step); }

  bool HasLocation() const override { return Succeeds(Step::kLocation) && real_.HasLocation(); }
  bool MakeDirectory() override { return Succeeds(Step::kMakeDirectory) && real_.MakeDirectory(); }
  ReadResult Read(std::size_t max_size) override {
    if (!Succeeds(Step::kRead)) return {.status = ReadStatus::kFailed, .contents = {}};
    return real_.Read(max_size);
  }
  bool Replace(std::string_view contents) override {
    return Succeeds(Step::kReplace) && real_.Replace(contents);
  }
  bool Remove() override { return Succeeds(Step::kRemove) && real_.Remove(); }
  bool SetAside() override { return Succeeds(Step::kSetAside) && real_.SetAside(); }

 private:
  bool Succeeds(Step step) const { return !failing_.contains(step); }

  // Not owned: the real storage must outlive this wrapper.
  JournalStorage& real_;
  std::set<Step> failing_;
};

}  // namespace yunfan

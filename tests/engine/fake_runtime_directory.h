/*
 * Keeps written files in a map and logs each call in order, so a test can compare both the
 * sequence of steps and the bytes left behind. A call is logged before the failure check, so a
 * failed step still appears in the log.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/runtime_directory.h"

namespace yunfan {

// An in-memory runtime directory that fails the chosen step and records every call.
class FakeRuntimeDirectory final : public RuntimeDirectory {
 public:
  enum class Step { kNone, kCreate, kOpen, kWrite, kClose };

  explicit FakeRuntimeDirectory(Step failing_step = Step::kNone) : failing_step_(failing_step) {}

  bool Create(const std::filesystem::path& directory) override {
    calls.push_back("create " + directory.generic_string());
    return failing_step_ != Step::kCreate;
  }

  std::unique_ptr<OutputFile> OpenForWriting(const std::filesystem::path& file) override {
    calls.push_back("open " + file.generic_string());
    // A failed open leaves the map alone, so earlier contents of the file survive.
    if (failing_step_ == Step::kOpen) return nullptr;
    // Opening truncates: operator[] adds an empty entry or finds the old one, which is cleared.
    // Map nodes stay put, so the reference given to File survives later opens, but File must not
    // outlive this directory.
    files[file].clear();
    return std::make_unique<File>(*this, files[file]);
  }

  std::vector<std::string> calls;
  std::map<std::filesystem::path, std::string> files;

 private:
  class File final : public OutputFile {
   public:
    File(FakeRuntimeDirectory& owner, std::string& contents) : owner_(owner), contents_(contents) {}

    bool Write(std::string_view bytes) override {
      owner_.calls.push_back("write");
      if (owner_.failing_step_ == Step::kWrite) {
        // A failing write still stores the first half, rounded down: of 5 bytes, 2 stay.
        contents_ += bytes.substr(0, bytes.size() / 2);
        return false;
      }
      contents_ += bytes;
      return true;
    }

    bool Close() override {
      owner_.calls.push_back("close");
      return owner_.failing_step_ != Step::kClose;
    }

   private:
    FakeRuntimeDirectory& owner_;
    std::string& contents_;
  };

  Step failing_step_;
};

}  // namespace yunfan

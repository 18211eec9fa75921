/*
 * Keeps a log of environment changes and undoes it on destruction. Put records the value a
 * variable had before each change, and the destructor replays the records from last to first.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yunfan::testing {

// Changes environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) { Put(name, value); }
  ~ScopedEnvironment() {
    // Reverse order matters when one name was changed twice: setting an unset variable to 1 and
    // then 2 saves "unset" and "1", and undoing restores "1" first, then unsets it.
    for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) {
      Apply(entry->first.c_str(), entry->second);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const char* name, const std::string& value) { Put(name, value); }
  void Unset(const char* name) { Put(name, std::nullopt); }

 private:
  void Put(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    // Copied before Apply runs, because changing the environment may invalidate the pointer from
    // getenv.
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
  }
  static void Apply(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), /*overwrite=*/1);
    } else {
      ::unsetenv(name);
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace yunfan::testing

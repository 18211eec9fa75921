/*
 * Saves one Windows environment variable at construction and writes it back on destruction. The
 * saved value is taken only once, so repeated Set and Unset calls still end at the starting state.
 */
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace yunfan::testing {

// Changes LOCALAPPDATA for one test and puts the old value back afterwards.
class ScopedLocalAppData {
 public:
  ScopedLocalAppData() {
    std::wstring value(32768, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(kName, value.data(), 32768);
    // On success the length leaves out the terminating null; a length of the buffer size or more
    // means the value did not fit. With nothing saved, the destructor removes the variable.
    if (length > 0 && length < 32768) saved_.emplace(value.data(), length);
  }
  explicit ScopedLocalAppData(const std::optional<std::wstring>& value) : ScopedLocalAppData() {
    Put(value);
  }
  ~ScopedLocalAppData() { Put(saved_); }
  ScopedLocalAppData(const ScopedLocalAppData&) = delete;
  ScopedLocalAppData& operator=(const ScopedLocalAppData&) = delete;

  void Set(const std::filesystem::path& value) { Put(value.wstring()); }
  void Unset() { Put(std::nullopt); }

 private:
  static constexpr wchar_t kName[] = L"LOCALAPPDATA";

  static void Put(const std::optional<std::wstring>& value) {
    ::SetEnvironmentVariableW(kName, value ? value->c_str() : nullptr);
  }

  std::optional<std::wstring> saved_;
};

}  // namespace yunfan::testing

#include "engine/proxy/proxy_journal_path.h"

#include <windows.h>

#include <string>

namespace yunfan {
namespace {

// Longer values are refused rather than risking a path that legacy file APIs cannot open.
constexpr DWORD kMaxLocalAppDataLength = MAX_PATH;

}  // namespace

std::filesystem::path ProxyJournalPath() {
  wchar_t buffer[kMaxLocalAppDataLength];
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, kMaxLocalAppDataLength);
  // 0 means unset or empty; a value that does not fit makes the call return the needed size.
  if (length == 0 || length >= kMaxLocalAppDataLength) return {};
  return std::filesystem::path(std::wstring(buffer, length)) / L"Yunfan" / L"runtime" /
         L"proxy.snapshot";
}

}  // namespace yunfan

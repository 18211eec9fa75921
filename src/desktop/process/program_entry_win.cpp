#include <windows.h>

#include <cstdio>

#include "desktop/process/program_entry.h"

namespace yunfan {

void ShowStartFailure(const char* text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  ::MessageBoxW(nullptr, wide.c_str(), L"Yunfan VPN", MB_OK | MB_ICONERROR);
}

void PrepareConsole() {
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!::IsDebuggerPresent() || !::AllocConsole()) return;
  // A GUI program starts without standard streams; point them at the new console.
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

}  // namespace yunfan

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>

#include "desktop/process/process_arguments.h"

namespace yunfan {
namespace {

// UTF-8 of a UTF-16 text; empty when the text is not valid UTF-16.
std::string ToUtf8(const wchar_t* text, int length) {
  if (length == 0) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                         nullptr, nullptr);
  if (size <= 0) return {};
  std::string converted(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, converted.data(), size,
                        nullptr, nullptr);
  return converted;
}

// The text after the program name, as the C runtime hands it to a GUI entry point: the name
// (quoted or not) and the blanks after it are skipped.
const wchar_t* SkipProgramName(const wchar_t* text) {
  if (*text == L'"') {
    ++text;
    while (*text != L'\0' && *text != L'"') ++text;
    if (*text == L'"') ++text;
  } else {
    while (*text > L' ') ++text;
  }
  while (*text == L' ' || *text == L'\t') ++text;
  return text;
}

struct LocalFreeDeleter {
  void operator()(wchar_t** memory) const { ::LocalFree(memory); }
};

}  // namespace

CommandLine CurrentCommandLine(int, char**) {
  CommandLine command_line;
  const wchar_t* whole = ::GetCommandLineW();
  const wchar_t* raw = SkipProgramName(whole);
  command_line.raw = ToUtf8(raw, static_cast<int>(::wcslen(raw)));

  int count = 0;
  std::unique_ptr<wchar_t*, LocalFreeDeleter> split(::CommandLineToArgvW(whole, &count));
  if (!split) return command_line;
  for (int i = 1; i < count; ++i) {
    command_line.arguments.push_back(
        ToUtf8(split.get()[i], static_cast<int>(::wcslen(split.get()[i]))));
  }
  return command_line;
}

}  // namespace yunfan

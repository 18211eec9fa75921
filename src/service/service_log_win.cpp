/*
 * Converts the text to UTF-16 and reports it as a warning event; without an event source the text
 * is dropped silently.
 */
#include <windows.h>

#include "service/service_log.h"

namespace yunfan {

void LogServiceEvent(const std::string& text) {
  const HANDLE source = ::RegisterEventSourceW(nullptr, L"YunfanTun");
  if (source == nullptr) return;
  // This first call only measures. The length is passed explicitly, so the size counts no
  // terminator; std::wstring supplies the one that ReportEventW needs.
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  const wchar_t* strings[] = {wide.c_str()};
  ::ReportEventW(source, EVENTLOG_WARNING_TYPE, /*wCategory=*/0, /*dwEventID=*/1,
                 /*lpUserSid=*/nullptr, /*wNumStrings=*/1, /*dwDataSize=*/0, strings,
                 /*lpRawData=*/nullptr);
  ::DeregisterEventSource(source);
}

}  // namespace yunfan

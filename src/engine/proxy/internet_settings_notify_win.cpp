// WinINet lives in a translation unit of its own: wininet.h and winhttp.h clash.
#include <windows.h>
#include <wininet.h>

#include "engine/proxy/registry_proxy_settings_win.h"

namespace yunfan {

void NotifyInternetSettingsChanged() {
  ::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
  ::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
}

}  // namespace yunfan

/*
 * Watches the main window's native messages and turns the system's requests into handler calls.
 * The constructor installs an application-wide filter and the destructor removes it; in between,
 * nativeEventFilter sees messages before Qt does and either consumes them through Handled or
 * returns false to let Qt carry on. The title bar's theme is set once at the start and again when
 * the colorization message arrives.
 */
#include <windows.h>
// After windows.h, which they need.
#include <dwmapi.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include "desktop/window/system_events.h"

namespace yunfan {
namespace {

// The immersive dark-mode attribute of the desktop window manager (Windows 10 20H1 and later).
constexpr DWORD kDarkModeAttribute = 20;
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Dark title bar when the user's apps use the dark theme; left alone when the value is unknown.
void ApplyTitleBarTheme(HWND window) {
  // The registry value is 1 for light and 0 for dark, so a stored 0 gives dark = TRUE.
  DWORD light = 0;
  DWORD size = sizeof(light);
  if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                     nullptr, &light, &size) != ERROR_SUCCESS) {
    return;
  }
  const BOOL dark = light == 0 ? TRUE : FALSE;
  ::DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof(dark));
}

// Qt passes no result slot for posted messages (only sent ones have a caller waiting for it).
bool Handled(qintptr* result, qintptr value) {
  if (result != nullptr) *result = value;
  // True tells Qt that the message is dealt with and goes no further.
  return true;
}

class WindowsSystemEvents final : public QObject, public QAbstractNativeEventFilter {
 public:
  WindowsSystemEvents(QWidget& window, SystemEventHandlers handlers)
      : window_(window),
        handlers_(std::move(handlers)),
        exit_message_(::RegisterWindowMessageW(L"Yunfan.Exit")),
        taskbar_created_message_(::RegisterWindowMessageW(L"TaskbarCreated")) {
    ApplyTitleBarTheme(Handle());
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~WindowsSystemEvents() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    if (type != "windows_generic_MSG") return false;
    const MSG& msg = *static_cast<const MSG*>(message);
    // The filter sees messages for every window of the thread, and a broadcast reaches each
    // top-level one; this check makes the handlers run for the main window alone.
    if (msg.hwnd != Handle()) return false;
    // Registration returns 0 on failure, and 0 is also WM_NULL, so without the first test an
    // ordinary null message would end the program.
    if (exit_message_ != 0 && msg.message == exit_message_) {
      handlers_.exit();
      return Handled(result, 0);
    }
    if (taskbar_created_message_ != 0 && msg.message == taskbar_created_message_) {
      handlers_.tray_restarted();
      return Handled(result, 0);
    }
    switch (msg.message) {
      case WM_QUERYENDSESSION:
        handlers_.session_query();
        // TRUE agrees to the session's end; WM_ENDSESSION then says whether it really goes ahead.
        return Handled(result, TRUE);
      case WM_ENDSESSION:
        if (msg.wParam != FALSE) {
          // Runs to completion before the return, because Windows may end the process once this
          // message is answered.
          handlers_.session_ending();
          return Handled(result, 0);
        }
        return false;
      case WM_POWERBROADCAST:
        if (msg.wParam == PBT_APMSUSPEND) {
          handlers_.suspending();
          return Handled(result, TRUE);
        }
        return false;
      case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(Handle());
        return false;
      default:
        return false;
    }
  }

 private:
  // winId creates the native window if there is none yet, so the constructor can already use the
  // handle.
  HWND Handle() const { return reinterpret_cast<HWND>(window_.winId()); }

  // Kept by reference, so the window must outlive this object; MainWindow resets it in its
  // destructor.
  QWidget& window_;
  SystemEventHandlers handlers_;
  const UINT exit_message_;
  const UINT taskbar_created_message_;
};

}  // namespace

std::unique_ptr<QObject> WatchSystemEvents(QWidget& window, SystemEventHandlers handlers) {
  return std::make_unique<WindowsSystemEvents>(window, std::move(handlers));
}

}  // namespace yunfan

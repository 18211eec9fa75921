#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

// A text button at the end of a notice; pressing it runs `run` and closes the notice.
struct SnackBarAction {
  QString label;
  std::function<void()> run;
};

// A notice with this duration stays until the user takes its action.
inline constexpr std::chrono::milliseconds kUntilActedOn{0};

// Shows a short notice at the bottom of the host's window, replacing a notice the window already
// shows, and returns it. The notice belongs to the page that showed it: it goes when `host` is
// hidden or deleted (a window as host keeps it across pages), when `duration` is over and with
// the window. It sits above the widgets marked with keepClearOfNotices.
QWidget* showSnackBar(QWidget* host, const QString& message,
                      std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
QWidget* showSnackBar(QWidget* host, const QString& message, std::chrono::milliseconds duration,
                      SnackBarAction action);

// Marks `widget` (a page's footer links, say) as something a notice must not cover.
void keepClearOfNotices(QWidget* widget);

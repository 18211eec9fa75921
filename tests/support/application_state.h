#pragma once

#include <QGuiApplication>

// Tells the application's listeners that it went to the background or came back, as the
// platform does when the user switches windows. The offscreen platform has no other windows
// to switch to, so the change is announced directly.
inline void announceApplicationState(Qt::ApplicationState state) {
  emit qGuiApp->applicationStateChanged(state);
}

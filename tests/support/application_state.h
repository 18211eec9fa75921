#pragma once

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include "shared/widgets/motion_environment.h"

// Tells the application's listeners that it went to the background or came back, as the
// platform does when the user switches windows. The offscreen platform has no other windows
// to switch to, so the change is announced directly.
inline void announceApplicationState(Qt::ApplicationState state) {
  emit qGuiApp->applicationStateChanged(state);
}

// Brings the application to the foreground for the motion rules, which read the state when
// first used and follow its changes after.
inline void activateApplication() {
  MotionEnvironment::instance();
  announceApplicationState(Qt::ApplicationActive);
}

// Shows the window and lets the platform activate it, so that no late activation from the
// platform undoes a state the test announces afterwards.
inline void showActive(QWidget& window) {
  window.show();
  window.activateWindow();
  (void)QTest::qWaitForWindowActive(&window, 2000);
  activateApplication();
}

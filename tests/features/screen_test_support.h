#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <functional>

#include "shared/theme/app_theme.h"
#include "support/application_state.h"

namespace yunfan::testing {

// Runs the event loop until `condition` holds or `milliseconds` pass; whether it held.
// Widgets a page adds while shown appear on a later turn of the loop, so one more turn runs.
inline bool eventually(const std::function<bool()>& condition, int milliseconds = 10000) {
  const bool held = QTest::qWaitFor(condition, milliseconds);
  QCoreApplication::processEvents();
  return held;
}

// The visible button of `root` whose text is `text`, or null.
template <typename Button = QAbstractButton>
Button* visibleButton(const QWidget& root, const QString& text) {
  for (Button* button : root.findChildren<Button*>()) {
    if (button->isVisibleTo(&root) && button->text() == text) return button;
  }
  return nullptr;
}

// Whether `root` shows a label with exactly `text`.
inline bool showsText(const QWidget& root, const QString& text) {
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root) && label->text() == text) return true;
  }
  return false;
}

// Every page test starts with the application's look and in the foreground. The pages read the
// desktop's reduce-motion setting through GSettings; its default backend would tie this process
// to a session bus that ends with the private Secret Service (GIO then ends the process) or is
// not the private one at all, so the settings stay in memory here.
inline void prepareScreenTest() {
  qputenv("GSETTINGS_BACKEND", "memory");
  theme::apply(*qApp);
  activateApplication();
}

}  // namespace yunfan::testing

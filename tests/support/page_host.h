#pragma once

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <functional>

#include "shared/theme/app_theme.h"
#include "support/screenshot.h"

namespace yunfan::testing {

// The pages read the reduce-motion setting through GSettings. With the default dconf backend
// that opens the private test bus, and GLib ends the process with SIGTERM when a bus it uses
// closes at the end of the run; tests should not read the developer's desktop settings either.
inline const bool kMemorySettingsBackend = [] {
  qputenv("GSETTINGS_BACKEND", "memory");
  return true;
}();

// A window standing in for the router: shows one page at a time and can push one over it.
class PageHost : public QWidget {
 public:
  explicit PageHost(QSize size = {960, 720}) {
    theme::apply(*qApp);
    resize(size);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
  }

  // Shows `page` (taking it) on top; the page below stays until popped.
  template <typename Page>
  Page* push(Page* page) {
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    if (!isVisible()) show();
    return page;
  }
  // Removes the page on top later, as a router does.
  void pop() {
    QWidget* top = _stack->currentWidget();
    if (top == nullptr) return;
    _stack->removeWidget(top);
    top->deleteLater();
  }
  QWidget* top() const { return _stack->currentWidget(); }

  // The text of the snack bar the window shows, or "" without one.
  QString snackBarText() const {
    // The newest one: a replaced notice is deleted only on a later loop turn.
    const auto bars = findChildren<QWidget*>(QStringLiteral("SnackBar"));
    for (auto bar = bars.rbegin(); bar != bars.rend(); ++bar) {
      if (!(*bar)->isVisible()) continue;
      if (auto* label = (*bar)->findChild<QLabel*>()) return label->text();
    }
    return {};
  }

 private:
  QStackedLayout* _stack;
};

// Runs the event loop until `condition` holds or `bound` passes; returns whether it held.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  return QTest::qWaitFor(condition, static_cast<int>(bound.count()));
}

// Lets pending layout requests run (typed keys do not), then keeps a picture of the window.
inline void shoot(QWidget& window, const QString& name) {
  QTest::qWait(50);
  saveScreenshot(window, name);
}

}  // namespace yunfan::testing

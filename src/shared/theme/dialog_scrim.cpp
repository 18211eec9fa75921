/*
 * Covers the dialog's whole owner window with a translucent black child widget, which tracks the
 * window's size and removes itself when the dialog hides or is destroyed.
 */
#include "shared/theme/dialog_scrim.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace {

// The theme's scrim: black at 32 %.
constexpr QRgb kScrim = 0x52000000;

class Scrim : public QWidget {
 public:
  Scrim(QWidget* window, QDialog* dialog) : QWidget(window) {
    setObjectName(QStringLiteral("DialogScrim"));
    setGeometry(window->rect());
    window->installEventFilter(this);
    dialog->installEventFilter(this);
    // Hiding and then destroying the dialog schedules deletion twice, which Qt treats as one.
    connect(dialog, &QObject::destroyed, this, &QObject::deleteLater);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), QColor::fromRgba(kScrim));
  }

  // Two objects are watched, so one that is not the parent window must be the dialog. Returning
  // false lets both still handle their own events.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
    } else if (watched != parentWidget() && event->type() == QEvent::Hide) {
      hide();
      deleteLater();
    }
    return false;
  }
};

}  // namespace

void dimWindowBehind(QDialog* dialog) {
  QWidget* owner = dialog->parentWidget();
  if (owner == nullptr) return;
  auto* scrim = new Scrim(owner->window(), dialog);
  scrim->show();
  scrim->raise();
}

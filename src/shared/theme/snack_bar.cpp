#include "shared/theme/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

constexpr char kObjectName[] = "SnackBar";
constexpr char kKeepClearProperty[] = "keepsClearOfNotices";
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 16;
constexpr int kMinBottomMargin = 8;
constexpr int kMaxWidth = 560;

// Keeps the notice at the bottom centre of its window while the window resizes, and goes with
// the page that showed it.
class SnackBar : public QWidget {
 public:
  SnackBar(QWidget* window, QWidget* host, const QString& message, SnackBarAction action)
      : QWidget(window) {
    setObjectName(QString::fromLatin1(kObjectName));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, action.run ? 8 : 16, 14);
    auto* label = new QLabel(message, this);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    if (action.run) {
      auto* button = new QPushButton(action.label, this);
      button->setObjectName(QStringLiteral("SnackBarAction"));
      button->setCursor(Qt::PointingHandCursor);
      connect(button, &QPushButton::clicked, this, [this, run = std::move(action.run)] {
        // Closed first: the action may show a notice of its own.
        dismiss();
        run();
      });
      layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    window->installEventFilter(this);
    if (host != window) {
      host->installEventFilter(this);
      connect(host, &QObject::destroyed, this, &SnackBar::dismiss);
    }
    place();
  }

  void dismiss() {
    hide();
    deleteLater();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget()) {
      if (event->type() == QEvent::Resize) place();
    } else if (event->type() == QEvent::Hide && !event->spontaneous()) {
      // The page went (minimising the window hides nothing for good).
      dismiss();
    }
    return false;
  }

 private:
  void place() {
    const QWidget* window = parentWidget();
    const int width = std::min(kMaxWidth, window->width() - 2 * kSideMargin);
    const int height = std::max(48, heightForWidth(width));
    QRect bar((window->width() - width) / 2, window->height() - kBottomMargin - height, width,
              height);
    // Out of the way of what it must not cover: in the room below it when the notice fits
    // there (links and text buttons carry their own blank padding, so it may touch them), else
    // at the top of the window, where only a title sits.
    QRect lowest;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
      if (!widget->property(kKeepClearProperty).toBool() || !widget->isVisibleTo(window)) continue;
      const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
      if (area.intersects(bar) && (lowest.isNull() || area.bottom() > lowest.bottom())) {
        lowest = area;
      }
    }
    if (!lowest.isNull()) {
      if (lowest.bottom() + 1 + height <= window->height() - kMinBottomMargin) {
        bar.moveTop(lowest.bottom() + 1);
      } else {
        bar.moveTop(kBottomMargin);
      }
    }
    setGeometry(bar);
    raise();
  }
};

}  // namespace

QWidget* showSnackBar(QWidget* host, const QString& message, std::chrono::milliseconds duration) {
  return showSnackBar(host, message, duration, {});
}

QWidget* showSnackBar(QWidget* host, const QString& message, std::chrono::milliseconds duration,
                      SnackBarAction action) {
  if (host == nullptr) return nullptr;
  QWidget* window = host->window();
  for (QWidget* old : window->findChildren<QWidget*>(QString::fromLatin1(kObjectName),
                                                     Qt::FindDirectChildrenOnly)) {
    old->deleteLater();
  }
  QPointer<QWidget> bar = new SnackBar(window, host, message, std::move(action));
  bar->show();
  if (duration > std::chrono::milliseconds::zero()) {
    QTimer::singleShot(duration, bar, [bar] {
      if (bar) bar->deleteLater();
    });
  }
  return bar;
}

void keepClearOfNotices(QWidget* widget) {
  widget->setProperty(kKeepClearProperty, true);
}

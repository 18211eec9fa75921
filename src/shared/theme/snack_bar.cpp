#include "shared/theme/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

constexpr char kObjectName[] = "SnackBar";
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 16;
constexpr int kMaxWidth = 560;

// Keeps the notice at the bottom centre of its window while the window resizes.
class SnackBar : public QWidget {
 public:
  SnackBar(QWidget* window, const QString& message, SnackBarAction action) : QWidget(window) {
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
        hide();
        deleteLater();
        run();
      });
      layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    window->installEventFilter(this);
    place();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return false;
  }

 private:
  void place() {
    const QWidget* window = parentWidget();
    const int width = std::min(kMaxWidth, window->width() - 2 * kSideMargin);
    const int height = std::max(48, heightForWidth(width));
    setGeometry((window->width() - width) / 2, window->height() - kBottomMargin - height, width,
                height);
    raise();
  }
};

}  // namespace

void showSnackBar(QWidget* host, const QString& message, std::chrono::milliseconds duration) {
  showSnackBar(host, message, duration, {});
}

void showSnackBar(QWidget* host, const QString& message, std::chrono::milliseconds duration,
                  SnackBarAction action) {
  if (host == nullptr) return;
  QWidget* window = host->window();
  for (QWidget* old : window->findChildren<QWidget*>(QString::fromLatin1(kObjectName),
                                                     Qt::FindDirectChildrenOnly)) {
    old->deleteLater();
  }
  QPointer<QWidget> bar = new SnackBar(window, message, std::move(action));
  bar->show();
  QTimer::singleShot(duration, bar, [bar] {
    if (bar) bar->deleteLater();
  });
}

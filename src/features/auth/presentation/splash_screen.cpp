/*
 * Draws the start page and keeps its status card in step with the AuthController. The constructor
 * lays the boat, the brand and the card over the landscape background and connects the changed
 * signal to _rebuild(), which works out the status text, ring, retry button and recovery notice
 * from the controller's state. The notice exists only while a network error is shown, so its flag
 * is kept in the page and handed to each new notice.
 */
#include "features/auth/presentation/splash_screen.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/errors/user_error.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/presentation/auth_form_widgets.h"
#include "features/auth/presentation/tunnel_recovery_notice.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/widgets/progress_ring.h"
#include "shared/widgets/shanshui_background.h"

namespace {

// The opacity replaces whatever alpha the colour carried and does not multiply it.
QColor withOpacity(QRgb argb, double opacity) {
  QColor colour = QColor::fromRgba(argb);
  colour.setAlphaF(opacity);
  return colour;
}

// The static boat emblem, drawn in a 112-unit square scaled to the widget; never repaints on
// its own and is hidden from assistive technology.
class SplashBoat : public QWidget {
 public:
  explicit SplashBoat(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(112, 112);
    setAccessibleName({});
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are in the 112-unit square. The disc, centred at 56 with radius 54,
    // spans 2 to 110 and so leaves a margin of 2 on each side.
    painter.scale(width() / 112.0, height() / 112.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(theme::ink::paper, 0.85));
    painter.drawEllipse(QPointF(56, 56), 54, 54);

    QPainterPath hull(QPointF(28, 75));
    hull.quadTo(QPointF(56, 82), QPointF(84, 75));
    hull.lineTo(QPointF(72, 87));
    hull.quadTo(QPointF(56, 91), QPointF(40, 87));
    hull.closeSubpath();
    painter.fillPath(hull, QColor::fromRgba(0xFF41564E));

    // The pen is still off here, so the sails are filled without an outline.
    painter.setBrush(QColor::fromRgba(0xFF6E8B83));
    painter.drawPolygon(QPolygonF({{56, 25}, {56, 70}, {32, 70}}));
    painter.setBrush(QColor::fromRgba(0xFF9FB6AF));
    painter.drawPolygon(QPolygonF({{61, 36}, {81, 70}, {61, 70}}));

    painter.setPen(QPen(QColor::fromRgba(0xFF41564E), 1.5));
    // Drawn after the sails, so the mast covers the straight edge of the left one at x = 56.
    painter.drawLine(QPointF(56, 24), QPointF(56, 78));
    painter.setPen(QPen(QColor::fromRgba(0xFF9FB6AF), 1));
    painter.drawLine(QPointF(33, 95), QPointF(79, 95));
  }
};

// The rounded, slightly translucent card behind the status line.
class StatusCard : public QWidget {
 public:
  explicit StatusCard(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(theme::ink::paper, 0.94));
    painter.drawRoundedRect(QRectF(rect()), 24, 24);
  }
};

}  // namespace

SplashScreen::SplashScreen(AuthController& controller, RequiredAction<void()> onRetry,
                           QWidget* parent)
    : QWidget(parent),
      _controller(&controller),
      _onRetry(std::move(onRetry)),
      _status(makeLabel({}, 15, theme::ink::ink)),
      _ring(new ProgressRing(24, QColor::fromRgba(theme::ink::jade), 3)),
      _retry(makeButton(QStringLiteral("重试"), theme::buttonVariant::filled)),
      _card(new StatusCard) {
  _status->setObjectName(QStringLiteral("status"));
  _status->setAlignment(Qt::AlignCenter);
  _retry->setObjectName(QStringLiteral("retry"));
  _ring->setObjectName(QStringLiteral("progress"));

  // Created as a child of the page and filling it; the content gets its layout inside this widget
  // and is therefore painted on top of it.
  auto* background = new ShanshuiBackground(/*active=*/false, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(background);

  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(0);
  layout->addWidget(new SplashBoat, 0, Qt::AlignHCenter);
  layout->addSpacing(20);
  auto* brand = makeLabel(QStringLiteral("云帆 VPN"), 24, theme::ink::ink, QFont::Medium, 4);
  brand->setAlignment(Qt::AlignCenter);
  layout->addWidget(brand);
  layout->addSpacing(8);
  auto* motto =
      makeLabel(QStringLiteral("山水之间，自在相连"), 14, theme::ink::mutedInk, QFont::Normal, 2);
  motto->setAlignment(Qt::AlignCenter);
  layout->addWidget(motto);
  layout->addSpacing(28);

  auto* cardLayout = new QVBoxLayout(_card);
  cardLayout->setContentsMargins(24, 20, 24, 20);
  cardLayout->setSpacing(16);
  cardLayout->addWidget(_status);
  cardLayout->addWidget(_ring, 0, Qt::AlignHCenter);
  cardLayout->addWidget(_retry, 0, Qt::AlignHCenter);
  layout->addWidget(_card);

  auto* backgroundLayout = new QVBoxLayout(background);
  backgroundLayout->setContentsMargins(0, 0, 0, 0);
  backgroundLayout->addWidget(centredScrollingColumn(column));

  connect(_retry, &QPushButton::clicked, this, [this] {
    // A copy, because the retry may replace this page and with it the stored callback.
    const auto onRetry = _onRetry;
    onRetry();
  });
  connect(&controller, &AuthController::changed, this, &SplashScreen::_rebuild);
  _rebuild();
}

QString SplashScreen::statusText() const {
  return _status->text();
}

void SplashScreen::setRecoveryRequired(bool required) {
  // Stored even when no notice exists, so that one created later by _rebuild() starts with the
  // right value.
  _recoveryRequired = required;
  if (_notice != nullptr) _notice->setRecoveryRequired(required);
}

void SplashScreen::_rebuild() {
  // Without a controller the page keeps what it last showed.
  if (!_controller) return;
  const AuthState& state = _controller->state();
  const bool busy = state.status == AuthStatus::authenticating;
  const bool failed = state.error.has_value();

  QString status;
  switch (state.status) {
    case AuthStatus::unauthenticated:
      status = QStringLiteral("正在准备登录…");
      break;
    case AuthStatus::authenticating:
      status = QStringLiteral("正在恢复登录状态…");
      break;
    case AuthStatus::authenticated:
      status = QStringLiteral("正在准备连接…");
      break;
    case AuthStatus::error:
      status = failed ? userMessage(*state.error) : QStringLiteral("暂时无法恢复登录，请重试。");
      break;
  }
  // The signal may come without a change of the text; comparing first keeps a screen reader from
  // announcing the same status twice.
  if (status != _status->text()) {
    _status->setText(status);
    // The name is set before the event goes out, because assistive technology reads it in answer
    // to the event.
    _status->setAccessibleName(status);
    // A live region: the new status is announced without moving focus.
    QAccessibleEvent event(_status, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  _ring->setVisible(busy);
  _retry->setVisible(!busy && failed);

  // `failed` has to stand before the dereference: it proves that state.error holds a value.
  const bool showNotice = !busy && failed && state.error->type() == AppExceptionType::network;
  if (showNotice && _notice == nullptr) {
    // The card is its parent and deletes it together with the page, unless _rebuild() removes it
    // earlier.
    _notice = new TunnelRecoveryNotice(_recoveryRequired, _card);
    _notice->setObjectName(QStringLiteral("recoveryNotice"));
    _card->layout()->addWidget(_notice);
  } else if (!showNotice && _notice != nullptr) {
    // Deleting the widget also takes it out of the card's layout. The pointer must be cleared with
    // it, since setRecoveryRequired() and the next _rebuild() test it.
    delete _notice;
    _notice = nullptr;
  }
}

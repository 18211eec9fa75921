/*
 * Lays out the redeem page once and afterwards only switches it between idle and busy. Button
 * clicks and the Enter key start _claim or _applyCode, which pass the work to the owner's
 * callbacks and show no outcome themselves. _busy belongs to the owner: it changes through setBusy
 * alone, and _render carries it over to the buttons and the ring.
 */
#include "features/redeem/presentation/redeem_screen.h"

#include <qcoro/qcorotask.h>

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/theme/snack_bar.h"
#include "shared/widgets/ink_top_bar.h"
#include "shared/widgets/page/back_key.h"
#include "shared/widgets/page/ink_page.h"
#include "shared/widgets/page/page_text.h"
#include "shared/widgets/page/paper_panel.h"
#include "shared/widgets/progress_ring.h"

namespace {

constexpr QRgb kMist = 0xFF6B7A73;
constexpr QRgb kGift = theme::ink::alert;
constexpr QRgb kTicket = theme::ink::gold;
constexpr char16_t kCardGiftcard = 0xe8f6;
constexpr char16_t kConfirmationNumber = 0xe638;

// A paper card headed by an icon and a bold title.
PaperPanel* inkPanel(char16_t icon, QRgb iconColour, const QString& title, QVBoxLayout*& body) {
  PaperPanel* panel = PaperPanel::translucent(18);
  auto* layout = new QVBoxLayout;
  panel->setInsetLayout(layout, QMargins(20, 18, 20, 20));
  layout->setSpacing(14);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(8);
  heading->addWidget(iconLabel(icon, 22, iconColour));
  heading->addWidget(pageText(title, 17, theme::ink::ink, QFont::Bold), 1);
  layout->addLayout(heading);
  // Handed back so that the caller can append its own widgets below the heading.
  body = layout;
  return panel;
}

// 50 px high with fully rounded ends, as the page's two main buttons are.
void makeTall(QPushButton* button) {
  // The radius is half the fixed height, 25 of 50, which makes the ends round; change the two
  // together.
  button->setStyleSheet(QStringLiteral(
      "QPushButton { min-height: 50px; max-height: 50px; border-radius: 25px; font-size: 15px; }"));
}

}  // namespace

RedeemScreen::RedeemScreen(Actions actions, bool busy, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)), _busy(busy) {
  auto* page = new InkPage(new InkTopBar(QStringLiteral("兑换券"),
                                         [this] {
                                           // Copied first, because going back may destroy this
                                           // page and the stored callable with it.
                                           const auto back = _actions.onBack;
                                           back();
                                         }),
                           20, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);

  QVBoxLayout* freeWeek = nullptr;
  page->column()->addWidget(inkPanel(kCardGiftcard, kGift, QStringLiteral("免费体验"), freeWeek));
  freeWeek->addWidget(pageText(
      QStringLiteral("新用户可免费领取一周体验兑换券，领取后自动增加 7 天有效期。"), 14, kMist));
  _claimButton = pageButton(QStringLiteral("免费领取一周体验"), theme::buttonVariant::filled);
  _claimButton->setObjectName(QStringLiteral("ClaimButton"));
  makeTall(_claimButton);
  // A child of the button, centred by the button's own layout, so it appears in place of the
  // caption while busy.
  _claimRing = new ProgressRing(20, Qt::white, 2, _claimButton);
  auto* ringLayout = new QHBoxLayout(_claimButton);
  ringLayout->setContentsMargins(0, 0, 0, 0);
  ringLayout->addWidget(_claimRing, 0, Qt::AlignCenter);
  connect(_claimButton, &QPushButton::clicked, this, [this] { _claim(); });
  freeWeek->addWidget(_claimButton);

  page->column()->addSpacing(18);
  QVBoxLayout* codeBody = nullptr;
  page->column()->addWidget(
      inkPanel(kConfirmationNumber, kTicket, QStringLiteral("兑换券码"), codeBody));
  _code = new QLineEdit;
  _code->setObjectName(QStringLiteral("CodeField"));
  _code->setPlaceholderText(QStringLiteral("输入兑换券码"));
  _code->setAccessibleName(QStringLiteral("输入兑换券码"));
  // Codes are capitals; the hint asks an on-screen keyboard for them and changes no text.
  _code->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
  // 48 × 48 real pixels at ratio 2 make a 24 × 24 icon that stays sharp on dense screens. The
  // ratio is set before painting, so the painter below works in the 24 × 24 units.
  QPixmap ticket(QSize(24, 24) * 2);
  ticket.setDevicePixelRatio(2);
  // A new pixmap's contents are undefined until filled.
  ticket.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is copied into the icon.
    QPainter painter(&ticket);
    painter.setFont(theme::iconFont(22));
    painter.setPen(theme::color(kTicket));
    painter.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, theme::iconText(kConfirmationNumber));
  }
  _code->addAction(QIcon(ticket), QLineEdit::LeadingPosition);
  // _render does not disable the field, so Enter still arrives while busy; the check in _applyCode
  // is what stops a second request.
  connect(_code, &QLineEdit::returnPressed, this, [this] { _applyCode(); });
  // The placeholder goes once the user types; the label stays to say what the field is for.
  auto* caption = pageText(QStringLiteral("输入兑换券码"), 12, theme::ink::mist);
  caption->setObjectName(QStringLiteral("CodeLabel"));
  caption->setBuddy(_code);
  codeBody->addWidget(caption);
  codeBody->addWidget(_code);
  _applyButton = pageButton(QStringLiteral("立即兑换"), theme::buttonVariant::outlined);
  _applyButton->setObjectName(QStringLiteral("ApplyButton"));
  makeTall(_applyButton);
  connect(_applyButton, &QPushButton::clicked, this, [this] { _applyCode(); });
  codeBody->addWidget(_applyButton);
  page->column()->addStretch(1);
  // Needed for a page created busy: setBusy(true) would then see no change and return without
  // rendering.
  _render();
}

RedeemScreen::~RedeemScreen() = default;

void RedeemScreen::setBusy(bool busy) {
  if (busy == _busy) return;
  _busy = busy;
  _render();
}

void RedeemScreen::keyPressEvent(QKeyEvent* event) {
  if (handleBackKey(event, _actions.onBack)) return;
  QWidget::keyPressEvent(event);
}

void RedeemScreen::_render() {
  _claimButton->setEnabled(!_busy);
  // The caption is emptied so that it does not show behind the ring. The idle text repeats the one
  // given in the constructor, so change both together.
  _claimButton->setText(_busy ? QString() : QStringLiteral("免费领取一周体验"));
  _claimRing->setVisible(_busy);
  _applyButton->setEnabled(!_busy);
}

QCoro::Task<void> RedeemScreen::_claim() {
  if (_busy) co_return;
  // The local copy lives in the coroutine, so the callback's state survives the wait even if the
  // page goes. No member is touched after the wait, so no check on the page is needed.
  const auto claim = _actions.claimFreeWeek;
  co_await claim();
}

QCoro::Task<void> RedeemScreen::_applyCode() {
  if (_busy) co_return;
  // Only the ends are trimmed: " AB 12 " is sent as "AB 12", and a field of spaces counts as
  // empty.
  const QString code = _code->text().trimmed();
  if (code.isEmpty()) {
    showSnackBar(this, QStringLiteral("请输入兑换券码"));
    co_return;
  }
  // The field keeps its text: the owner says how the code fared.
  const auto apply = _actions.applyCode;
  // As in _claim, nothing of the page is used once this wait is over.
  co_await apply(code);
}

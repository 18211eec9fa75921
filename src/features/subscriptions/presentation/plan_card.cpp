/*
 * Turns one subscription plan into a clickable card. PlanCardTexts::of derives the wording from
 * the plan's days and cents, and the constructor lays it out once in two columns. After that
 * setBusy merely swaps the arrow for the ring, while paintEvent draws shadow, paper and border
 * from the button's current state. A choice leaves through the inherited clicked signal, whether
 * it came from the pointer or the keyboard.
 */
#include "features/subscriptions/presentation/plan_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/widgets/page/page_text.h"
#include "shared/widgets/page/paper_panel.h"
#include "shared/widgets/progress_ring.h"

namespace {

constexpr QRgb kSeal = theme::ink::alert;

QString twoDecimals(double value) {
  return QString::number(value, 'f', 2);
}

// The red seal under the tagline that names the bonus days.
QLabel* bonusSeal(const QString& text, QWidget* parent) {
  auto* seal = pageText(text, 12, kSeal, QFont::DemiBold, parent);
  seal->setWordWrap(false);
  // Style sheets read eight hex digits as #AARRGGBB, so HexArgb keeps the two opacities that the
  // default name() would drop.
  seal->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 4px;"
                                     " padding: 1px 6px; background: %2; }")
                          .arg(withOpacity(kSeal, 0.6).name(QColor::HexArgb),
                               withOpacity(kSeal, 0.08).name(QColor::HexArgb)));
  return seal;
}

}  // namespace

PlanCardTexts PlanCardTexts::of(const SubscriptionPlan& plan) {
  const qint64 days = plan.durationDays();
  PlanCardTexts texts;
  // The limits rise, so each branch takes what the earlier ones left: 30 days becomes 1个月, 90
  // becomes 3个月. Lengths from 101 to 359 have no fixed wording and show the plan's own name twice.
  if (days <= 7) {
    texts.title = QStringLiteral("1周");
    texts.tagline = QStringLiteral("小试云帆，先看一程风景");
  } else if (days <= 31) {
    texts.title = QStringLiteral("1个月");
    texts.tagline = QStringLiteral("一月清游，随心往来山水间");
  } else if (days <= 100) {
    texts.title = QStringLiteral("3个月");
    texts.tagline = QStringLiteral("三月烟雨，行舟不必挂帆");
  } else if (days <= 359) {
    texts.title = plan.name();
    texts.tagline = plan.name();
  } else {
    texts.title = QStringLiteral("12个月");
    texts.tagline = QStringLiteral("四季山水，长伴云帆远行");
  }
  // These limits differ from the title's: 60 days is titled 3个月 yet gets the 1-3 day seal. Under
  // 30 days the seal stays unset and the constructor adds no row for it.
  if (days >= 360) {
    texts.bonusSeal = QStringLiteral("随赠 30-90 天");
  } else if (days >= 90) {
    texts.bonusSeal = QStringLiteral("随赠 7-15 天");
  } else if (days >= 30) {
    texts.bonusSeal = QStringLiteral("随赠 1-3 天");
  }
  // Dividing as double keeps the cents: 990 gives 9.9, shown as 9.90.
  const double price = static_cast<double>(plan.priceCents()) / 100;
  texts.price = QStringLiteral("USDT ") + twoDecimals(price);
  // Uses the unrounded price, so 9.9 over 30 days gives 0.33; zero or negative days show 0.00
  // instead of dividing.
  texts.dailyPrice = QStringLiteral("折合 USDT ") +
                     (days <= 0 ? QStringLiteral("0.00") : twoDecimals(price / days)) +
                     QStringLiteral("/天");
  return texts;
}

PlanCard::PlanCard(const SubscriptionPlan& plan, QWidget* parent)
    : QAbstractButton(parent),
      _plan(plan),
      _arrow(iconLabel(theme::icon::chevronRight, 18, theme::ink::jade, this)),
      _ring(new ProgressRing(16, theme::color(theme::ink::jade), 2, this)) {
  const PlanCardTexts texts = PlanCardTexts::of(plan);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Makes Qt repaint on pointer enter and leave, which the underMouse() test in paintEvent depends
  // on.
  setAttribute(Qt::WA_Hover);
  setAccessibleName(texts.title + QStringLiteral(" ") + texts.price);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  left->addWidget(pageText(texts.title, 20, theme::ink::ink, QFont::Bold, this));
  left->addWidget(pageText(texts.tagline, 13, theme::ink::mist, QFont::Normal, this));
  if (texts.bonusSeal) {
    auto* sealRow = new QHBoxLayout;
    sealRow->addWidget(bonusSeal(*texts.bonusSeal, this));
    sealRow->addStretch(1);
    left->addLayout(sealRow);
  }

  auto* right = new QVBoxLayout;
  right->setSpacing(4);
  auto* price = pageText(texts.price, 22, theme::ink::jade, QFont::Bold, this);
  price->setWordWrap(false);
  price->setAlignment(Qt::AlignRight);
  price->setObjectName(QStringLiteral("PlanPrice"));
  right->addWidget(price);
  auto* daily = pageText(texts.dailyPrice, 12, theme::ink::mist, QFont::Normal, this);
  daily->setWordWrap(false);
  daily->setAlignment(Qt::AlignRight);
  daily->setObjectName(QStringLiteral("PlanDailyPrice"));
  right->addWidget(daily);
  auto* action = new QHBoxLayout;
  action->setSpacing(2);
  action->addStretch(1);
  action->addWidget(pageText(QStringLiteral("登舟"), 14, theme::ink::jade, QFont::DemiBold, this));
  action->addWidget(_arrow);
  _ring->setObjectName(QStringLiteral("PlanBusy"));
  _ring->hide();
  action->addWidget(_ring, 0, Qt::AlignVCenter);
  right->addLayout(action);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(26, 22, 26, 24);
  layout->setSpacing(16);
  layout->addLayout(left, 1);
  layout->addLayout(right);
  // Must follow the creation of the labels, since findChildren sees just those that exist; the
  // mouse then reaches the card directly through its text.
  for (QLabel* label : findChildren<QLabel*>()) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

QSize PlanCard::sizeHint() const {
  return layout()->sizeHint();
}

void PlanCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect()).adjusted(6, 2, -6, -6);
  // The soft shadow: faint outlines, widest first.
  painter.setPen(Qt::NoPen);
  // Layer 6 reaches 6 px sideways and 8 down, layer 1 just 1 and 3. The faint fills add up where
  // they overlap, so the shadow darkens towards the card.
  for (int layer = 6; layer >= 1; --layer) {
    painter.setBrush(QColor(40, 60, 50, 7));
    painter.drawRoundedRect(card.adjusted(-layer, -layer / 2.0, layer, layer + 2), 18 + layer,
                            18 + layer);
  }
  painter.setBrush(withOpacity(theme::ink::paper, 0.82));
  const bool highlighted = isDown() || underMouse() || hasFocus();
  painter.setPen(
      QPen(withOpacity(theme::ink::border, highlighted ? 0.6 : 0.28), hasFocus() ? 2 : 1));
  painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  if (isDown()) {
    painter.setBrush(withOpacity(theme::ink::jade, 0.06));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(card, 18, 18);
  }
}

void PlanCard::keyPressEvent(QKeyEvent* event) {
  // A card reads as a list entry: Enter chooses it as well as Space.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Shows the pressed look briefly before clicked is emitted, so Enter reaches the same handler
    // as a tap.
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

// Changes the look alone: clicked can still be emitted, and SubscriptionScreen's handler drops it
// while that page is busy.
void PlanCard::setBusy(bool busy) {
  _busy = busy;
  _arrow->setVisible(!busy);
  _ring->setVisible(busy);
  setCursor(busy ? Qt::BusyCursor : Qt::PointingHandCursor);
}

/*
 * Builds the account page as one column: a member card or a login header, a menu of rows, a renew
 * button for signed-in users, and the version panel. The constructor lays it out once from the
 * inputs, so the sign-in test made there decides which parts exist. After that, clicks and the
 * back key run out through the callbacks in `_actions`, while `setActivity` and `setVersionState`
 * push changes into widgets that are already built. Signing out takes one extra step, a
 * confirmation dialog that the screen tracks so that only one is open at a time.
 */
#include "features/account/presentation/account_screen.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/account/presentation/member_identity.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/widgets/ink_top_bar.h"
#include "shared/widgets/page/back_key.h"
#include "shared/widgets/page/clickable_row.h"
#include "shared/widgets/page/confirm_dialog.h"
#include "shared/widgets/page/ink_page.h"
#include "shared/widgets/page/page_text.h"
#include "shared/widgets/page/paper_panel.h"
#include "shared/widgets/progress_ring.h"

namespace {

// These code points lie in Unicode's private use area, so they mean something only when drawn in
// the matching icon font, never in a text font.
constexpr char16_t kSailing = 0xe502;
constexpr char16_t kRedeem = 0xe8b1;
constexpr char16_t kDevices = 0xe1b1;
constexpr char16_t kLogout = 0xe9ba;

// The round emblem of the member card: a sailing boat on a pale disc with a label chip.
class MoonBadge : public QWidget {
 public:
  // The height leaves room below the 88-px disc for the chip, which ends at y = 98. The state is
  // fixed at construction, so the accessible name set here always agrees with what is painted.
  MoonBadge(bool active, QWidget* parent = nullptr) : QWidget(parent), _active(active) {
    setFixedSize(88, 100);
    setAccessibleName(label());
  }
  QString label() const { return _active ? QStringLiteral("云帆会员") : QStringLiteral("未订阅"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = theme::color(_active ? theme::ink::active : theme::ink::alert);
    const QRectF disc(0.5, 0.5, 87, 87);
    QRadialGradient glow(disc.center(), 44);
    glow.setColorAt(0, QColor(0xFF, 0xFD, 0xF6));
    glow.setColorAt(1, withOpacity(theme::ink::paper, 1));
    painter.setBrush(glow);
    painter.setPen(QPen(withOpacity(accent.rgba(), 0.45), 1.5));
    painter.drawEllipse(disc);
    painter.setPen(theme::color(theme::ink::jade));
    painter.setFont(theme::iconFont(40));
    // The box is 80 px high, not 88, so the boat is centred at y = 40, slightly above the disc's
    // centre at 44 and clear of the chip that starts at 78.
    painter.drawText(QRectF(0, 0, 88, 80), Qt::AlignCenter, theme::iconText(kSailing));
    // The chip overlaps the bottom of the disc.
    painter.setFont(theme::textFont(11, QFont::DemiBold));
    const QString text = label();
    // Measured after the chip's font is set, since the metrics follow the painter's current font.
    // The 16 px give 8 on each side: a 44-px text makes a 60-px chip starting at x = 14.
    const int width = painter.fontMetrics().horizontalAdvance(text) + 16;
    const QRectF chip((88 - width) / 2.0, 78, width, 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawRoundedRect(chip, 10, 10);
    painter.setPen(Qt::white);
    painter.drawText(chip, Qt::AlignCenter, text);
  }

 private:
  bool _active;
};

// One 62-px row of the menu: a coloured icon, the label and a chevron; the whole row clicks.
class MenuItem : public ClickableRow {
 public:
  MenuItem(char16_t icon, QRgb colour, const QString& label, QWidget* parent = nullptr)
      : ClickableRow({theme::ink::ink, /*hovered=*/0.05, /*focused=*/0.05, /*pressed=*/0.10},
                     parent) {
    setText(label);
    setAccessibleName(label);
    setFixedHeight(62);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 14, 0);
    row->setSpacing(14);
    row->addWidget(iconLabel(icon, 22, colour));
    auto* text = pageText(label, 15, theme::ink::ink, QFont::Medium);
    text->setWordWrap(false);
    row->addWidget(text, 1);
    _arrow = iconLabel(theme::icon::chevronRight, 20, theme::ink::mist);
    row->addWidget(_arrow);
    _ring = new ProgressRing(18, theme::color(theme::ink::jade), 2);
    _ring->setObjectName(QStringLiteral("MenuItemBusy"));
    // An explicit hide keeps the ring hidden when the row itself is shown; only `setBusy` brings
    // it up.
    _ring->hide();
    row->addWidget(_ring);
    passClicksThroughLabels();
  }

  // While what the row started is under way: a progress ring in place of the arrow.
  void setBusy(bool busy) {
    _arrow->setVisible(!busy);
    _ring->setVisible(busy);
    setCursor(busy ? Qt::BusyCursor : Qt::PointingHandCursor);
  }
  // The ring's own visibility is the only record of the busy state. `isVisibleTo` answers relative
  // to the row, so a busy row still counts as busy while the whole screen is hidden, where
  // `isVisible` would say no.
  bool isBusy() const { return _ring->isVisibleTo(this); }

 private:
  QWidget* _arrow;
  QWidget* _ring;
};

}  // namespace

// `_version` is built from the member `_inputs`, because the parameter has already been moved
// from. This relies on `_inputs` being declared before `_version` in the class.
AccountScreen::AccountScreen(Inputs inputs, Actions actions, QWidget* parent)
    : QWidget(parent),
      _inputs(std::move(inputs)),
      _actions(std::move(actions)),
      _version(new UpdateVersionPanel(_inputs.version)) {
  auto* page = new InkPage(new InkTopBar(QStringLiteral("个人中心"),
                                         [this] {
                                           // The callback is copied to a local first: going back
                                           // may destroy this screen and `_actions` with it, and
                                           // the copy keeps the callable alive until it returns.
                                           // The other actions are copied for the same reason.
                                           const auto back = _actions.onBack;
                                           back();
                                         }),
                           20, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);

  QVBoxLayout* column = page->column();
  if (isSignedIn()) {
    column->addWidget(_memberHeader());
  } else if (QWidget* header = _actions.loginHeader()) {
    column->addWidget(header);
  }
  column->addSpacing(18);
  column->addWidget(_menuPanel());
  if (isSignedIn()) {
    column->addSpacing(20);
    auto* renew = pageButton(QStringLiteral("续费会员"), theme::buttonVariant::filled, kSailing);
    renew->setObjectName(QStringLiteral("RenewButton"));
    // Equal minimum and maximum heights pin the button at 56 px, and a radius of half that rounds
    // its ends fully.
    renew->setStyleSheet(
        QStringLiteral("QPushButton { min-height: 56px; max-height: 56px; border-radius: 28px; "
                       "font-size: 16px; }"));
    connect(renew, &QPushButton::clicked, this, [this] {
      const auto renewCallback = _actions.onRenew;
      renewCallback();
    });
    column->addWidget(renew);
  }
  column->addSpacing(16);
  column->addWidget(_version);
  column->addStretch(1);
}

AccountScreen::~AccountScreen() = default;

bool AccountScreen::isSignedIn() const {
  return MemberIdentity::isSignedIn(_inputs.email);
}

QDialog* AccountScreen::logoutDialog() const {
  return _logoutDialog;
}

// The casts are unchecked, so both fields may hold nothing but rows made by `_menuPanel`. The
// region row exists in either sign-in state; the logout row is null when signed out.
void AccountScreen::setActivity(Activity activity) {
  static_cast<MenuItem*>(_regionItem)->setBusy(activity.checkingRegion);
  if (_logoutItem != nullptr) static_cast<MenuItem*>(_logoutItem)->setBusy(activity.signingOut);
}

void AccountScreen::setVersionState(UpdateVersionPanel::State state) {
  // Copied before the move on the next line empties `state`.
  _inputs.version = state;
  _version->setState(std::move(state));
}

void AccountScreen::keyPressEvent(QKeyEvent* event) {
  if (handleBackKey(event, _actions.onBack)) return;
  QWidget::keyPressEvent(event);
}

QWidget* AccountScreen::_memberHeader() {
  // Worked out once, against the clock at build time, so a membership that ends while the page is
  // open does not change the card. Badge, icon, label and end line share this one result and
  // cannot disagree.
  const auto info =
      MemberIdentity::subscriptionInfo(_inputs.membershipEnd, QDateTime::currentDateTimeUtc());
  PaperPanel* card = PaperPanel::translucent(20);
  card->setObjectName(QStringLiteral("MemberHeader"));
  auto* row = new QHBoxLayout;
  card->setInsetLayout(row, QMargins(20, 18, 20, 18));
  row->setSpacing(18);
  row->addWidget(new MoonBadge(info.active), 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(4);
  auto* name =
      pageText(MemberIdentity::displayName(_inputs.email), 20, theme::ink::ink, QFont::Bold);
  name->setWordWrap(false);
  name->setObjectName(QStringLiteral("DisplayName"));
  lines->addWidget(name);
  auto* id = pageText(QStringLiteral("ID · ") + MemberIdentity::memberId(_inputs.email), 13,
                      theme::ink::mist);
  id->setObjectName(QStringLiteral("MemberId"));
  id->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lines->addWidget(id);
  auto* state = new QHBoxLayout;
  state->setSpacing(6);
  state->addWidget(iconLabel(info.active ? theme::icon::nightlightRound : theme::icon::errorOutline,
                             16, info.active ? theme::ink::active : theme::ink::alert));
  auto* label = pageText(info.label, 14, info.active ? theme::ink::active : theme::ink::alert,
                         QFont::DemiBold);
  label->setObjectName(QStringLiteral("MembershipLabel"));
  state->addWidget(label);
  state->addStretch(1);
  lines->addLayout(state);
  auto* end = pageText(info.endLine, 12, theme::ink::mist);
  end->setObjectName(QStringLiteral("MembershipEnd"));
  lines->addWidget(end);
  row->addLayout(lines, 1);
  return card;
}

QWidget* AccountScreen::_menuPanel() {
  PaperPanel* panel = PaperPanel::translucent(20);
  panel->setObjectName(QStringLiteral("MenuPanel"));
  auto* column = new QVBoxLayout;
  panel->setInsetLayout(column, QMargins(0, 4, 0, 4));
  column->setSpacing(0);
  // Puts a divider before each row except the first, so four rows get three dividers, and returns
  // the row for callers that must reach it later.
  const auto add = [&](char16_t icon, QRgb colour, const QString& label,
                       std::function<void()> onTap) {
    if (column->count() > 0) column->addWidget(inkDivider());
    auto* item = new MenuItem(icon, colour, label);
    connect(item, &QAbstractButton::clicked, this, [item, onTap = std::move(onTap)] {
      // A row whose work is under way takes no second tap.
      if (!item->isBusy()) onTap();
    });
    column->addWidget(item);
    return item;
  };
  _regionItem = add(theme::icon::globe, theme::ink::jade, QStringLiteral("变更国家和地区"), [this] {
    const auto region = _actions.onRegion;
    region();
  });
  add(kRedeem, theme::ink::gold, QStringLiteral("兑换券"), [this] {
    const auto redeem = _actions.onRedeem;
    redeem();
  });
  if (isSignedIn()) {
    add(kDevices, theme::ink::active, QStringLiteral("设备管理"), [this] {
      const auto devices = _actions.onDevices;
      devices();
    });
    _logoutItem =
        add(kLogout, theme::ink::alert, QStringLiteral("退出登录"), [this] { _confirmLogout(); });
  }
  return panel;
}

void AccountScreen::_confirmLogout() {
  // A dialog that still exists blocks a second one.
  if (_logoutDialog != nullptr) return;
  _logoutDialog = openConfirmDialog(
      this,
      {.title = QStringLiteral("确认退出当前账号？"),
       .text = QStringLiteral("退出后会隐藏用户名和订阅信息，需要重新登录后才能继续使用会员功能。"),
       .cancel = QStringLiteral("取消"),
       .confirm = QStringLiteral("确认退出"),
       .confirmColour = theme::color(theme::ink::alert)},
      [this] {
        const auto logout = _actions.onLogout;
        logout();
      });
  // Clearing the field on destruction, not on closing, is what lets a later click past the check
  // at the top.
  connect(_logoutDialog, &QObject::destroyed, this, [this] { _logoutDialog = nullptr; });
}

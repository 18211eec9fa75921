/*
 * Shows the bound devices and runs loading and removal as coroutines on the widget. _busy,
 * _message and _snapshot are the whole state: _load and _remove change them and then call _render,
 * which rebuilds the page body from them. Both coroutines refuse to start while _busy is set, so
 * at most one runs at a time. The page may be destroyed during a wait, so after each one the code
 * checks that it still exists before touching a member.
 */
#include "features/devices/presentation/device_screen.h"

#include <qcoro/qcorotask.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/ink_top_bar.h"
#include "shared/widgets/page/back_key.h"
#include "shared/widgets/page/confirm_dialog.h"
#include "shared/widgets/page/ink_page.h"
#include "shared/widgets/page/page_text.h"
#include "shared/widgets/page/paper_panel.h"
#include "shared/widgets/progress_ring.h"

namespace {

constexpr QRgb kMist = 0xFF6B7A73;

const QString kLoadFailed = QStringLiteral("暂时无法读取设备，请检查网络后重试。");
const QString kRemoveUnconfirmed = QStringLiteral(
    "尚未完成移除确认，暂保留设备记录。请重新加载确认结果；若登录已失效，请重新登录后继续移除。");
const QString kRemovedButUnread =
    QStringLiteral("设备已移除，但最新列表暂时无法读取，请重新加载。");

// What `load` reads, or nothing when it fails. By reference: the caller keeps its copy alive
// across the wait.
QCoro::Task<std::optional<DeviceSnapshot>> readSnapshot(
    const RequiredAction<QCoro::Task<DeviceSnapshot>()>& load) {
  // Calling `load` and awaiting it both sit inside the try, so an exception from either one
  // becomes an empty result.
  try {
    co_return co_await load();
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

QString DeviceScreen::dateText(const std::optional<QDateTime>& instant) {
  if (!instant) return QStringLiteral("暂无记录");
  // Converted before the date and time are split, since the shift can change the day: 2025-03-01
  // 16:30 UTC reads 2025-03-02 00:30 at UTC+8.
  const QDateTime local = instant->toLocalTime();
  const QDate date = local.date();
  const QTime time = local.time();
  return QStringLiteral("%1-%2-%3 %4:%5")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'))
      .arg(time.hour(), 2, 10, QLatin1Char('0'))
      .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString DeviceScreen::shortId(const QString& deviceId) {
  return deviceId.size() <= 8 ? deviceId : deviceId.right(8);
}

DeviceScreen::DeviceScreen(Actions actions, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)), _body(new QVBoxLayout) {
  auto* bar = new InkTopBar(QStringLiteral("设备管理"), [this] {
    // Run from a local copy: going back may destroy this page and _actions with it, and the
    // callable must survive its own call.
    const auto back = _actions.onBack;
    back();
  });
  _refresh = new IconButton(theme::icon::refresh, 22, theme::color(theme::ink::ink));
  _refresh->setObjectName(QStringLiteral("RefreshButton"));
  _refresh->setToolTip(QStringLiteral("刷新设备"));
  _refresh->setAccessibleName(QStringLiteral("刷新设备"));
  bar->setTrailing(_refresh);

  auto* page = new InkPage(bar, 20, this);
  // _render clears only _body. The stretch is added to the outer column, so it survives each
  // rebuild and keeps the content at the top.
  _body->setSpacing(12);
  page->column()->addLayout(_body);
  page->column()->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  // Has to come last: the coroutine runs at once up to its first wait, and its _render call uses
  // _refresh and _body.
  _load();
}

DeviceScreen::~DeviceScreen() = default;

void DeviceScreen::keyPressEvent(QKeyEvent* event) {
  if (handleBackKey(event, _actions.onBack)) return;
  // The platform's refresh shortcut does the same as the button. _load itself ignores it while
  // busy.
  if (event->matches(QKeySequence::Refresh)) {
    _load();
    return;
  }
  QWidget::keyPressEvent(event);
}

QCoro::Task<void> DeviceScreen::_load() {
  // The flag is shared with _remove, so a load cannot start during a removal either.
  if (_busy) co_return;
  _busy = true;
  _message.reset();
  _render();
  // Awaited on its own line: g++ 12 mishandles the awaited task as a temporary in a condition.
  const bool pageShown = co_await _reload(kLoadFailed);
  // The page is gone, so even clearing _busy would write to a destroyed object.
  if (!pageShown) co_return;
  _busy = false;
  _render();
}

QCoro::Task<bool> DeviceScreen::_reload(QString failure) {
  // Taken before the wait; it turns null when the widget is destroyed.
  QPointer<DeviceScreen> self(this);
  // A copy, so the callback's state outlives the wait even if the page goes.
  const auto load = _actions.load;
  std::optional<DeviceSnapshot> fresh = co_await readSnapshot(load);
  if (!self) co_return false;
  if (fresh) {
    _snapshot = std::move(fresh);
  } else {
    // _snapshot is left alone, so the earlier list stays on the page beneath the new message.
    _message = failure;
  }
  // True says only that the page still exists, not that the read succeeded.
  co_return true;
}

// The dialog callback holds its own copy of the device, because a refresh may replace the list
// while the dialog is open. _remove tests _busy again for the same reason: a load may have started
// since the question was asked.
void DeviceScreen::_askToRemove(const BoundDevice& device) {
  if (_busy) return;
  const QString text =
      device.isCurrent()
          ? QStringLiteral("这将撤销本机的登录和 VPN 凭据，并退出本机账户。确定继续？")
          : QStringLiteral("这将撤销“") + device.deviceName() +
                QStringLiteral("”的登录会话和所有节点凭据，完成后释放一个名额。");
  openConfirmDialog(this,
                    {.title = QStringLiteral("移除设备"),
                     .text = text,
                     .cancel = QStringLiteral("取消"),
                     .confirm = QStringLiteral("确认移除"),
                     .confirmColour = std::nullopt},
                    [this, device] { _remove(device); });
}

// Takes the device by value: the coroutine needs it after the wait, when the card that held it has
// been cleared by _render.
QCoro::Task<void> DeviceScreen::_remove(BoundDevice device) {
  if (_busy) co_return;
  QPointer<DeviceScreen> self(this);
  _busy = true;
  _message.reset();
  _render();
  const auto remove = _actions.remove;
  bool removed = false;
  try {
    co_await remove(device);
    // Reached only when the awaited removal returned without raising.
    removed = true;
  } catch (...) {
    removed = false;
  }
  if (!self) co_return;
  if (!removed) {
    // No reload follows here. The device stays listed, and the message comes with a reload button.
    _message = kRemoveUnconfirmed;
  } else if (!device.isCurrent()) {
    // Gone at the service: off the page at once, whatever the reload brings.
    if (_snapshot) {
      _snapshot->devices.removeIf(
          [&](const BoundDevice& shown) { return shown.deviceId() == device.deviceId(); });
    }
    _render();
    const bool pageShown = co_await _reload(kRemovedButUnread);
    if (!pageShown) co_return;
  }
  // Removing the current device arrives here without a reload. `load` binds this installation when
  // a slot is free, so reading the list again could bind it anew.
  _busy = false;
  _render();
}

void DeviceScreen::_render() {
  // The button outlives each render, so its callback is swapped here: empty while busy, a load
  // otherwise.
  _refresh->setOnPressed(_busy ? std::function<void()>() : [this] { _load(); });
  // Everything below is rebuilt from scratch, so no pointer to a widget in _body may be kept
  // between renders.
  clearLayout(_body);
  if (_snapshot) {
    // The count may exceed the limit: three devices against a limit of two show "已绑定 3 / 2 台" and
    // select the over-limit advice below.
    const qsizetype count = _snapshot->devices.size();
    auto* countLine =
        pageText(QStringLiteral("已绑定 %1 / %2 台").arg(count).arg(_snapshot->maxDevices), 18,
                 theme::ink::ink, QFont::Bold);
    countLine->setObjectName(QStringLiteral("CountLine"));
    _body->addWidget(countLine);
    _body->addWidget(pageText(
        count > _snapshot->maxDevices
            ? QStringLiteral("当前绑定数量超过上限，请自行移除旧设备。已有设备不会被随机移除。")
            : QStringLiteral("第三台设备可以登录查看账户，需先移除旧设备才能连接 "
                             "VPN。卸载重装可能产生新的设备标识。"),
        13, kMist));
    const bool hasCurrent = std::any_of(_snapshot->devices.begin(), _snapshot->devices.end(),
                                        [](const BoundDevice& d) { return d.isCurrent(); });
    // An empty list also has no current device, so this line and the one for an empty list then
    // appear together.
    if (!hasCurrent) {
      _body->addWidget(
          pageText(QStringLiteral("本机尚未绑定 VPN，将在有可用名额时随首次连接绑定。"), 13,
                   theme::ink::alert));
    }
    if (count == 0) {
      _body->addWidget(pageText(QStringLiteral("暂无绑定设备，首次连接 VPN 时绑定。"), 14, kMist));
    }
    for (const BoundDevice& device : _snapshot->devices) {
      auto* card = new PaperPanel(14, theme::color(theme::ink::paper), QColor(0, 0, 0, 0),
                                  PaperPanel::Shadow::none);
      card->setObjectName(QStringLiteral("DeviceCard"));
      card->setAccessibleName(device.deviceName());
      auto* row = new QHBoxLayout(card);
      row->setContentsMargins(18, 14, 10, 14);
      auto* lines = new QVBoxLayout;
      lines->setSpacing(4);
      auto* name = new QHBoxLayout;
      name->setSpacing(8);
      auto* title = pageText(device.deviceName(), 16, theme::ink::ink, QFont::DemiBold);
      // Keeps the name on one line beside the current-device mark.
      title->setWordWrap(false);
      name->addWidget(title);
      if (device.isCurrent())
        name->addWidget(
            pageText(QStringLiteral("当前设备"), 12, theme::ink::jade, QFont::DemiBold));
      name->addStretch(1);
      lines->addLayout(name);
      lines->addWidget(pageText(QStringLiteral("标识：") + shortId(device.deviceId()), 13, kMist));
      lines->addWidget(
          pageText(QStringLiteral("绑定时间：") + dateText(device.createdAt()), 13, kMist));
      lines->addWidget(
          pageText(QStringLiteral("最近记录：") + dateText(device.lastSeenAt()), 13, kMist));
      if (device.removalPending()) {
        lines->addWidget(pageText(QStringLiteral("移除未完成，仍占用名额"), 13, theme::ink::alert));
      }
      row->addLayout(lines, 1);
      auto* remove =
          pageButton(device.removalPending() ? QStringLiteral("重试移除") : QStringLiteral("移除"),
                     theme::buttonVariant::text);
      // Cards are rebuilt on each render, so reading _busy once at this point is enough.
      remove->setEnabled(!_busy);
      // Captures a copy and not a reference into _snapshot, whose elements are erased and replaced
      // while the page lives.
      connect(remove, &QPushButton::clicked, this, [this, device] { _askToRemove(device); });
      row->addWidget(remove, 0, Qt::AlignRight | Qt::AlignVCenter);
      _body->addWidget(card);
    }
  }
  if (_busy) {
    _body->addWidget(new ProgressRing(36, theme::color(theme::ink::jade)), 0, Qt::AlignHCenter);
  }
  // Drawn even without a snapshot: after a failed first load, the message and its reload button
  // are all the body holds.
  if (_message) {
    auto* message = pageText(*_message, 14, theme::ink::alert);
    message->setObjectName(QStringLiteral("Message"));
    _body->addWidget(message);
    auto* reload = pageButton(QStringLiteral("重新加载"), theme::buttonVariant::text);
    reload->setEnabled(!_busy);
    connect(reload, &QPushButton::clicked, this, [this] { _load(); });
    _body->addWidget(reload, 0, Qt::AlignLeft);
  }
}

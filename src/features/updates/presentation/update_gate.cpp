/*
 * Triggers from the router, the application state and the version panel all meet in _check(),
 * which starts _run() only when _canProceed() allows it. _run() awaits the controller and tests
 * the same conditions again, because the page or the foreground state may have changed meanwhile.
 * An available release that cannot be shown stays in `_pending`, and the next trigger offers it
 * without another check. `_dialogShowing` blocks new runs from the opening of the dialog until its
 * answer has been fully handled.
 */
#include "features/updates/presentation/update_gate.h"

#include <qcoro/qcorotask.h>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "features/updates/domain/installed_version.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/dialog_scrim.h"
#include "shared/theme/snack_bar.h"

namespace {

// The dialog's answers; closing it without one rejects it (0).
constexpr int kAnswerLater = 1;
constexpr int kAnswerDownload = 2;
constexpr int kDialogWidth = 420;
constexpr int kDialogMargin = 24;
constexpr int kMaxNotesHeight = 320;

// A version that cannot be parsed becomes an empty value, for which the panel shows the product
// name instead.
std::optional<QString> installedVersionName() {
  try {
    return InstalledVersion::current().versionName;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

UpdateScope::UpdateScope(UpdateGate& gate, UpdateController& controller)
    : _gate(gate), _controller(controller) {
  connect(&_controller, &UpdateController::changed, this, &UpdateScope::changed);
}

UpdateScope* UpdateScope::of(const QWidget* widget) {
  // The walk starts at the widget itself, so a gate passed in finds its own scope.
  for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    if (const auto* gate = qobject_cast<const UpdateGate*>(at)) return &gate->scope();
  }
  return nullptr;
}

void UpdateScope::check(QWidget* asker) {
  // Set before the check because the notices look it up later. A null asker clears the previous
  // one.
  _gate._asker = asker;
  _gate._check(true);
}

UpdateVersionPanel::State UpdateScope::panelState() {
  UpdateVersionPanel::State state;
  state.enabled = enabled();
  state.versionName = installedVersionName();
  state.checking = _controller.isChecking();
  // The callback is copied into a panel that may outlive this scope, so it holds a guarded pointer
  // and then does nothing.
  QPointer<UpdateScope> self(this);
  state.onCheck = [self](QWidget* asker) {
    if (self) self->check(asker);
  };
  return state;
}

// The members are built in their declared order: the inputs first, since the others read them, and
// the controller before the scope that refers to it.
UpdateGate::UpdateGate(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      _inputs(std::move(inputs)),
      _controller(std::make_unique<UpdateController>(_inputs.collaborators)),
      _scope(std::make_unique<UpdateScope>(*this, *_controller)),
      _child(_inputs.child != nullptr ? _inputs.child : new QWidget) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_child);
  if (!_inputs.openUrl)
    _inputs.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  // Before any window was activated Qt reports "inactive", which here means no state yet.
  const Qt::ApplicationState state = QGuiApplication::applicationState();
  _foreground = state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &UpdateGate::_handleApplicationStateChanged);
  // The delegate is known only as a QObject, so the signal is connected by name at run time. This
  // is also why _routeChanged() must stay a declared slot.
  if (_inputs.routerDelegate) {
    connect(_inputs.routerDelegate, SIGNAL(changed()), this, SLOT(_routeChanged()));
  }
  // After the first frame.
  QTimer::singleShot(0, this, [this] { _check(); });
}

// The dialog is a child of the navigator, not of the gate, so it has to be deleted here. If it has
// already closed, the guarded pointer is null and the delete does nothing.
UpdateGate::~UpdateGate() {
  _disposed = true;
  _controller->dispose();
  delete _dialog;
}

QString UpdateGate::dialogTitle(const QString& versionName) {
  return QStringLiteral("发现新版本 ") + versionName;
}

QString UpdateGate::dialogText(const QStringList& releaseNotes) {
  QStringList parts{QStringLiteral("云帆已有新版本，可前往官网下载更新。")};
  parts += releaseNotes;
  return parts.join(QStringLiteral("\n\n"));
}

void UpdateGate::_routeChanged() {
  // A notice about the page the user left does not follow them.
  delete _browserFailure;
  _scheduleCheck();
}

void UpdateGate::_scheduleCheck() {
  // Waits for the next turn of the event loop, so the check runs after the route change has been
  // handled. With the gate as context, the call is dropped if the gate is destroyed first.
  QTimer::singleShot(0, this, [this] { _check(); });
}

void UpdateGate::_handleApplicationStateChanged(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) {
    _foreground = true;
    _check();
  } else {
    // Unlike in the constructor, "inactive" counts as being in the background here, because it now
    // reports a real change.
    _foreground = false;
  }
}

bool UpdateGate::_canProceed() const {
  // Without an isReady function the gate does not check at all.
  return !_disposed && _foreground && !_dialogShowing && _inputs.isReady && _inputs.isReady();
}

void UpdateGate::_check(bool manual) {
  if (!_canProceed()) return;
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle.
  _run(manual);
}

QCoro::Task<void> UpdateGate::_run(bool manual) {
  QPointer<UpdateGate> self(this);
  UpdateResult result = UpdateResult::available;
  // A pending release skips the controller, so even a manual request leads straight to the dialog.
  if (!_pending)
    result = co_await _controller->check(manual ? UpdateCheckTrigger::manual
                                                : UpdateCheckTrigger::automatic);
  // The gate may have been destroyed during the wait, so this comes before any use of a member.
  if (!self) co_return;
  // Recorded before the conditions are tested: a release found while the application is in the
  // background is thus kept for its return.
  if (result == UpdateResult::available) _pending = true;
  if (!_canProceed() || !_inputs.navigator) co_return;
  if (result == UpdateResult::available) {
    if (!_controller->latestRelease()) co_return;
    _showDialog();
    co_return;
  }
  // Only manual checks report these outcomes. A skipped check says nothing, even to the user who
  // asked.
  if (manual && result == UpdateResult::current) {
    showSnackBar(_noticeHost(), QStringLiteral("已是最新版本"));
  } else if (manual && result == UpdateResult::failed) {
    showSnackBar(_noticeHost(), QStringLiteral("暂时无法检查更新，请稍后重试"));
  }
}

void UpdateGate::_showDialog() {
  // A copy, independent of what a later check stores in the controller.
  const DesktopAppRelease release = *_controller->latestRelease();
  _pending = false;
  _dialogShowing = true;

  auto* dialog = new QDialog(_inputs.navigator);
  dialog->setObjectName(QStringLiteral("updateDialog"));
  // The dialog deletes itself once answered or closed, which also empties `_dialog`.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(dialogTitle(release.versionName()));
  dialog->setStyleSheet(QStringLiteral("QDialog#updateDialog { background: #F3F1E8; }"));
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(kDialogMargin, kDialogMargin, kDialogMargin, kDialogMargin);
  auto* title = new QLabel(dialogTitle(release.versionName()), dialog);
  title->setFont(theme::textFont(24));
  layout->addWidget(title);
  // As tall as the notes, up to a height past which they scroll: no blank block under short
  // notes, no dialog taller than the window for long ones.
  auto* text = new QLabel(dialogText(release.releaseNotes()));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* scroll = new QScrollArea(dialog);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setWidget(text);
  // Applies the style and its font before the height is measured; otherwise the text could be
  // measured in another font.
  text->ensurePolished();
  // The text is 420 - 2 * 24 = 372 wide. Notes 100 high get exactly 100, notes 500 high get 320
  // and scroll.
  scroll->setFixedHeight(
      std::min(text->heightForWidth(kDialogWidth - 2 * kDialogMargin), kMaxNotesHeight));
  layout->addWidget(scroll);
  layout->addSpacing(8);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* later = new QPushButton(QStringLiteral("稍后"), dialog);
  later->setProperty("variant", QStringLiteral("text"));
  auto* download = new QPushButton(QStringLiteral("前往官网下载"), dialog);
  download->setStyleSheet(QStringLiteral(
      "QPushButton { background: #3F7A6E; color: white; border: none; border-radius: 20px;"
      " min-height: 40px; padding: 0 24px; }"));
  buttons->addWidget(later);
  buttons->addWidget(download);
  layout->addLayout(buttons);
  connect(later, &QPushButton::clicked, dialog, [dialog] { dialog->done(kAnswerLater); });
  connect(download, &QPushButton::clicked, dialog, [dialog] { dialog->done(kAnswerDownload); });
  connect(dialog, &QDialog::finished, this, &UpdateGate::_answered);
  // Must follow the last row added, since the height comes from the finished layout.
  dialog->setFixedSize(kDialogWidth, layout->sizeHint().height());
  _dialog = dialog;
  // Returns at once; the answer arrives through `finished`.
  dialog->open();
  dimWindowBehind(dialog);
}

void UpdateGate::_answered(int answer) {
  if (answer != kAnswerLater && answer != kAnswerDownload) {
    // Closed without an answer: the same release comes back at the next trigger.
    _pending = true;
    _dialogShowing = false;
    return;
  }
  QPointer<UpdateGate> self(this);
  // The lambda captures nothing and takes its values as parameters, which are copied into the
  // coroutine and survive the wait. Both answers postpone the release, so choosing the download
  // also stops automatic offers for a day.
  [](QPointer<UpdateGate> self, int answer) -> QCoro::Task<void> {
    co_await self->_controller->dismiss();
    if (!self) co_return;
    // The browser is not opened if the user left the application during the store write.
    if (answer == kAnswerDownload && !self->_disposed && self->_foreground) {
      bool opened = false;
      try {
        opened = self->_inputs.openUrl(self->_inputs.downloadPage);
      } catch (...) {
        opened = false;
      }
      if (!opened && self->_inputs.navigator) self->_showBrowserFailure();
    }
    // Cleared last, so no trigger can start a run while the answer is still being handled.
    self->_dialogShowing = false;
  }(self, answer);
}

QWidget* UpdateGate::_noticeHost() const {
  // The asker's pointer empties itself when its page is deleted, and notices then fall back to the
  // navigator.
  return _asker ? _asker.data() : _inputs.navigator.data();
}

void UpdateGate::_showBrowserFailure() {
  const QString address = _inputs.downloadPage.toString();
  // Remembered so that the next route change can remove it. The button captures the address by
  // value and needs nothing from the gate.
  _browserFailure = showSnackBar(
      _noticeHost(), QStringLiteral("无法打开浏览器，请复制官网地址后访问"), kUntilActedOn,
      {QStringLiteral("复制地址"), [address] { QGuiApplication::clipboard()->setText(address); }});
}

/*
 * Builds the password reset page and runs its two calls, asking for a code by e-mail and setting a
 * new password with it. Buttons and the Return key lead into submit(), which checks the fields,
 * locks the page through _busy, awaits the repository and writes the outcome into the message
 * line. _rebuild() derives the look from _busy, _messageIsProblem and the message text, so it has
 * to run after any of them changes. The page may be deleted while a call is suspended, so submit()
 * checks for that before it touches a member again.
 */
#include "features/auth/presentation/password_reset_screen.h"

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/errors/app_exception.h"
#include "core/errors/user_error.h"
#include "features/auth/data/password_reset_repository.h"
#include "features/auth/presentation/auth_form_widgets.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/theme/snack_bar.h"
#include "shared/widgets/app_scaffold.h"
#include "shared/widgets/icon_button.h"

namespace {

// Keeps the repository alive for a running call and lets it go on a later loop turn: the call
// resumes its caller from inside the repository's HTTP client, which must not be destroyed
// while it is still on the stack.
class RepositoryHold {
 public:
  explicit RepositoryHold(std::shared_ptr<PasswordResetRepository> repository)
      : _repository(std::move(repository)) {}
  ~RepositoryHold() {
    // The timer's context is the application, not the page, which may already be gone when this
    // fires. The lambda owns the moved pointer, so the reference is dropped when the lambda is
    // destroyed.
    QTimer::singleShot(0, QCoreApplication::instance(), [repository = std::move(_repository)] {});
  }
  RepositoryHold(const RepositoryHold&) = delete;
  RepositoryHold& operator=(const RepositoryHold&) = delete;
  PasswordResetRepository& operator*() const { return *_repository; }

 private:
  std::shared_ptr<PasswordResetRepository> _repository;
};

}  // namespace

PasswordResetScreen::PasswordResetScreen(QString baseUrl, RequiredAction<void()> onClose,
                                         const QString& email,
                                         std::chrono::milliseconds requestTimeout, QWidget* parent)
    : QWidget(parent),
      _onClose(std::move(onClose)),
      _repository(std::make_shared<PasswordResetRepository>(std::move(baseUrl), requestTimeout)),
      _email(new FormField(QStringLiteral("注册邮箱"))),
      _request(makeButton(QStringLiteral("发送重置码"), theme::buttonVariant::outlined)),
      _code(new FormField(QStringLiteral("邮件中的重置码"))),
      _newPassword(new FormField(QStringLiteral("新密码（至少 8 位）"))),
      _confirmation(new FormField(QStringLiteral("确认新密码"))),
      _message(makeLabel({}, 14, kLightColorScheme.onSurfaceVariant)),
      _reset(makeButton(QStringLiteral("重置密码"), theme::buttonVariant::filled)) {
  _email->setObjectName(QStringLiteral("email"));
  _email->setText(email.trimmed());
  _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  _request->setObjectName(QStringLiteral("requestReset"));
  _code->setObjectName(QStringLiteral("code"));
  _code->edit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  _newPassword->setObjectName(QStringLiteral("newPassword"));
  _newPassword->edit()->setEchoMode(QLineEdit::Password);
  _confirmation->setObjectName(QStringLiteral("confirmation"));
  _confirmation->edit()->setEchoMode(QLineEdit::Password);
  _message->setObjectName(QStringLiteral("message"));
  _reset->setObjectName(QStringLiteral("reset"));

  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(_email);
  layout->addWidget(_request, 0, Qt::AlignLeft);
  layout->addWidget(_code);
  layout->addWidget(_newPassword);
  layout->addWidget(_confirmation);
  layout->addWidget(_message);
  layout->addWidget(_reset);

  auto* scaffold = new AppScaffold(QStringLiteral("找回密码"), this);
  auto* back =
      new IconButton(theme::icon::arrowBack, 24, theme::color(kLightColorScheme.onSurface));
  back->setObjectName(QStringLiteral("back"));
  back->setAccessibleName(QStringLiteral("返回"));
  back->setOnPressed([this] { _close(); });
  scaffold->setLeading(back);
  scaffold->setBody(centredScrollingColumn(column));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);

  connect(_request, &QPushButton::clicked, this, [this] { submit(Action::request); });
  connect(_reset, &QPushButton::clicked, this, [this] { submit(Action::reset); });
  connect(_email->edit(), &QLineEdit::returnPressed, this, [this] { submit(Action::request); });
  // Return in the code and the first password field only moves on; the confirmation, as the last
  // field, submits the reset.
  connect(_code->edit(), &QLineEdit::returnPressed, this, [this] { _newPassword->setFocus(); });
  connect(_newPassword->edit(), &QLineEdit::returnPressed, this,
          [this] { _confirmation->setFocus(); });
  connect(_confirmation->edit(), &QLineEdit::returnPressed, this,
          [this] { submit(Action::reset); });
  for (FormField* field : {_email, _code, _newPassword, _confirmation}) {
    // textEdited reports the user's typing, not QLineEdit::setText, so text set by the program
    // does not clear a message this way.
    connect(field->edit(), &QLineEdit::textEdited, this, [this] {
      // The notice that a code was requested stays readable while the user types that code; only a
      // complaint is cleared.
      if (!_messageIsProblem) return;
      _messageIsProblem = false;
      _message->clear();
      _rebuild();
    });
  }
  setTabOrder(_email->edit(), _request);
  setTabOrder(_request, _code->edit());
  setTabOrder(_code->edit(), _newPassword->edit());
  setTabOrder(_newPassword->edit(), _confirmation->edit());
  setTabOrder(_confirmation->edit(), _reset);
  _rebuild();
}

PasswordResetScreen::~PasswordResetScreen() {
  // A call still running fails at once; its page is gone, so nothing is shown.
  _repository->dispose();
}

QString PasswordResetScreen::message() const {
  return _message->text();
}

// Esc works while a call runs too, since nothing here looks at _busy. Other keys keep QWidget's
// handling.
void PasswordResetScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    _close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PasswordResetScreen::_close() {
  // A copy, because closing may delete the page and with it the callback.
  const auto onClose = _onClose;
  // This must be the last thing done with the page, as `this` may be deleted on return.
  onClose();
}

// Safe to repeat: it reads the state and changes none of it. The back arrow is not in the list, so
// the page can be left during a call.
void PasswordResetScreen::_rebuild() {
  for (QWidget* widget : {static_cast<QWidget*>(_email), static_cast<QWidget*>(_request),
                          static_cast<QWidget*>(_code), static_cast<QWidget*>(_newPassword),
                          static_cast<QWidget*>(_confirmation), static_cast<QWidget*>(_reset)}) {
    widget->setEnabled(!_busy);
  }
  _reset->setText(_busy ? QStringLiteral("处理中…") : QStringLiteral("重置密码"));
  _message->setVisible(!_message->text().isEmpty());
  // A complaint reads as one; the request's outcome is news, not a fault.
  QPalette palette = _message->palette();
  palette.setColor(QPalette::WindowText,
                   theme::color(_messageIsProblem ? kLightColorScheme.error
                                                  : kLightColorScheme.onSurfaceVariant));
  _message->setPalette(palette);
}

QCoro::Task<void> PasswordResetScreen::submit(Action action) {
  // There is no suspension between this test and _busy = true below, so two calls cannot both get
  // past it on the GUI thread.
  if (_busy) co_return;
  const QString email = _email->text().trimmed();
  QString problem;
  if (action == Action::request) {
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
      problem = QStringLiteral("请输入有效邮箱。");
    }
  } else {
    // The password is counted untrimmed, in UTF-16 units: seven are refused, eight pass, and
    // spaces count. A code made only of spaces counts as empty.
    if (_code->text().trimmed().isEmpty() || _newPassword->text().size() < 8) {
      problem = QStringLiteral("请输入重置码和至少 8 位的新密码。");
    }
    // Checked last, so a mismatch is what the user sees even with other problems.
    if (_newPassword->text() != _confirmation->text()) {
      problem = QStringLiteral("两次输入的密码不一致。");
    }
  }
  if (!problem.isEmpty()) {
    _message->setText(problem);
    _messageIsProblem = true;
    _rebuild();
    co_return;
  }
  // Focus is dropped before _rebuild() disables the fields, because Qt would otherwise pass it
  // from the disabled widget to the next one that can take it.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  _busy = true;
  _message->clear();
  _messageIsProblem = false;
  _rebuild();

  // Becomes null when the page is destroyed. It lives in the coroutine's frame, so it can still be
  // read after that.
  QPointer<PasswordResetScreen> self(this);
  // Holds a second reference in the coroutine's frame, so the page's destructor cannot destroy the
  // repository under the call.
  const RepositoryHold repository(_repository);
  QString failure;
  try {
    if (action == Action::request) {
      co_await (*repository).requestReset(email);
      // Deleting the page during the await leaves `this` dangling, so this test comes before any
      // member is used.
      if (!self) co_return;
      _message->setText(QStringLiteral(
          "如该邮箱可以找回密码，将收到有效期 15 分钟的重置码，请同时检查垃圾邮件。"));
    } else {
      co_await (*repository).resetPassword(_code->text(), _newPassword->text());
      if (!self) co_return;
      _code->setText({});
      _newPassword->setText({});
      _confirmation->setText({});
      // The page is unlocked before _close(), since no member may be touched after it. For the
      // same reason this branch returns instead of running on to the shared ending.
      _busy = false;
      _rebuild();
      // For the sign-in page this one closes onto.
      showSnackBar(window(), QStringLiteral("密码已重置，请使用新密码登录。"));
      _close();
      co_return;
    }
  } catch (const AppException& error) {
    // The text goes into a local because an exception skips the tests of `self` above; the page
    // may be gone until the test below says otherwise.
    failure = userMessage(error);
  } catch (...) {
    failure = QStringLiteral("操作失败，请稍后再试。");
  }
  if (!self) co_return;
  if (!failure.isEmpty()) {
    _message->setText(failure);
    _messageIsProblem = true;
  }
  // Reached by a successful request, whose notice is already set, and by a failure of either
  // action.
  _busy = false;
  _rebuild();
}

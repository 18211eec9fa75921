/*
 * Builds the registration page and connects its form to the AuthController. requestCode() awaits
 * the mailing of a code and tracks it in _codeSending and _codeSent, while submit() checks the
 * fields and hands the registration over without waiting. Progress and errors of the registration
 * come back through the controller's changed signal, on which _rebuild() redraws from the
 * controller's state and the two flags. The controller is held weakly, so it is tested before each
 * use outside the constructor.
 */
#include "features/auth/presentation/register_screen.h"

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QVBoxLayout>

#include "core/errors/user_error.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/presentation/auth_form_widgets.h"
#include "features/auth/presentation/sign_in_rules.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/theme/snack_bar.h"
#include "shared/widgets/app_scaffold.h"

RegisterScreen::RegisterScreen(AuthController& controller, RequiredAction<void()> onSwitchToLogin,
                               QWidget* parent)
    : QWidget(parent),
      _controller(&controller),
      _onSwitchToLogin(std::move(onSwitchToLogin)),
      _email(new FormField(QStringLiteral("邮箱"))),
      _sendCode(makeButton(QStringLiteral("发送验证码"), theme::buttonVariant::outlined)),
      _code(new FormField(QStringLiteral("验证码"))),
      _password(new FormField(QStringLiteral("密码"))),
      _error(makeLabel({}, 14, kLightColorScheme.error)),
      _submit(new BusyButton(QStringLiteral("注册"), 48)),
      _login(makeButton(QStringLiteral("已有账号，去登录"), theme::buttonVariant::text)) {
  _email->setObjectName(QStringLiteral("email"));
  _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  _sendCode->setObjectName(QStringLiteral("sendCode"));
  _code->setObjectName(QStringLiteral("code"));
  // Only a hint to input methods; it does not stop letters from being entered.
  _code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
  _password->setObjectName(QStringLiteral("password"));
  _password->edit()->setEchoMode(QLineEdit::Password);
  _error->setObjectName(QStringLiteral("error"));
  _submit->setObjectName(QStringLiteral("submit"));
  _login->setObjectName(QStringLiteral("switchToLogin"));
  keepClearOfNotices(_login);

  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(makeLabel(QStringLiteral("注册账号"), 24, kLightColorScheme.onSurface));
  layout->addWidget(makeLabel(QStringLiteral("邮箱验证后注册，成功自动赠送 7 天体验。"), 14,
                              kLightColorScheme.onSurfaceVariant));
  layout->addSpacing(8);
  layout->addWidget(_email);
  layout->addWidget(_sendCode, 0, Qt::AlignLeft);
  layout->addWidget(_code);
  layout->addWidget(_password);
  layout->addWidget(_error);
  layout->addWidget(_submit);
  layout->addWidget(_login, 0, Qt::AlignHCenter);

  auto* scaffold = new AppScaffold(QStringLiteral("云帆"), this);
  scaffold->setBody(centredScrollingColumn(column));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);

  connect(_email->edit(), &QLineEdit::returnPressed, this, [this] { _code->setFocus(); });
  connect(_code->edit(), &QLineEdit::returnPressed, this, [this] { _password->setFocus(); });
  connect(_password->edit(), &QLineEdit::returnPressed, this, &RegisterScreen::submit);
  connect(_sendCode, &QPushButton::clicked, this, [this] { requestCode(); });
  connect(_submit, &QPushButton::clicked, this, &RegisterScreen::submit);
  connect(_login, &QPushButton::clicked, this, [this] {
    // A copy, because switching pages may delete this one and with it the stored callback.
    const auto callback = _onSwitchToLogin;
    callback();
  });
  for (FormField* field : {_email, _code, _password}) {
    // Typing in a field drops the error of the previous attempt, which no longer describes what
    // the form holds.
    connect(field->edit(), &QLineEdit::textEdited, this, [this] {
      if (_controller) _controller->clearError();
    });
  }
  setTabOrder(_email->edit(), _sendCode);
  setTabOrder(_sendCode, _code->edit());
  setTabOrder(_code->edit(), _password->edit());
  setTabOrder(_password->edit(), _submit);
  setTabOrder(_submit, _login);

  connect(&controller, &AuthController::changed, this, &RegisterScreen::_rebuild);
  // The signal reports later changes only, so the first state has to be drawn here.
  _rebuild();
}

bool RegisterScreen::_busy() const {
  return _controller && _controller->state().status == AuthStatus::authenticating;
}

void RegisterScreen::_rebuild() {
  const bool busy = _busy();
  // The address is also locked while its code is being mailed, so it cannot change under the
  // request. The code and password can be filled in meanwhile.
  _email->setEnabled(!busy && !_codeSending);
  // The send button is left enabled while a code is being sent, so that a second click reaches
  // requestCode() and gets its notice.
  for (QWidget* widget : {static_cast<QWidget*>(_sendCode), static_cast<QWidget*>(_code),
                          static_cast<QWidget*>(_password), static_cast<QWidget*>(_login)}) {
    widget->setEnabled(!busy);
  }
  // Sending takes precedence over sent: a repeated request shows the sending text first and the
  // resend text again afterwards.
  _sendCode->setText(_codeSending ? QStringLiteral("发送中…")
                     : _codeSent  ? QStringLiteral("重新发送验证码")
                                  : QStringLiteral("发送验证码"));
  _submit->setBusy(busy);
  // The two arms differ in type, so the expression makes a temporary optional; binding it to a
  // const reference keeps it alive to the end of the function.
  const auto& error = _controller ? _controller->state().error : std::nullopt;
  _error->setText(error ? userMessage(*error) : QString());
  _error->setVisible(error.has_value());
}

QCoro::Task<void> RegisterScreen::requestCode() {
  // The rule comes first in the choice of notice: a bad address gets its own message, and a valid
  // one is refused only while another request runs.
  const QString rule = signInRules::email(_email->text());
  if (!rule.isEmpty() || _codeSending) {
    showSnackBar(this, !rule.isEmpty() ? rule : QStringLiteral("验证码发送中，请稍候。"));
    co_return;
  }
  if (!_controller) co_return;
  // Set before the await, so that a click during the request finds it.
  _codeSending = true;
  _rebuild();
  QPointer<RegisterScreen> self(this);
  const bool sent = co_await _controller->requestRegistrationCode(_email->text().trimmed());
  // The page may have been deleted during the await, so no member is used before this test.
  if (!self) co_return;
  if (sent) {
    // Nothing in this class sets it back, so a later failed resend still leaves the resend text on
    // the button.
    _codeSent = true;
    showSnackBar(this, QStringLiteral("验证码已发送，请查收邮箱。"));
  }
  // A failure shows as the controller's error; the button is free again at once.
  _codeSending = false;
  _rebuild();
}

void RegisterScreen::submit() {
  if (!_controller || _busy()) return;
  // All three rules run before the loop looks at the results, so each bad field shows its message
  // at once and a corrected one loses its old message.
  _email->setErrorText(signInRules::email(_email->text()));
  _code->setErrorText(signInRules::verificationCode(_code->text()));
  _password->setErrorText(signInRules::newPassword(_password->text()));
  for (const FormField* field : {_email, _code, _password}) {
    if (!field->errorText().isEmpty()) return;
  }
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // The password goes out untrimmed, just as its rule counted it.
  _controller->registerAccount(_email->text().trimmed(), _password->text(),
                               _code->text().trimmed());
}

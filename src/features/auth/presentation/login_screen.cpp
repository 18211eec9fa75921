/*
 * Shows the sign-in page and mirrors the controller's state in it. submit() checks the fields and
 * starts the controller's login without waiting; the controller's changed signal then leads to
 * _rebuild(), which shows progress or the error. Two kinds of error exist side by side: rule
 * messages belong to the fields, while the session error belongs to the controller and is read
 * anew on each rebuild. The controller pointer is tested before each use.
 */
#include "features/auth/presentation/login_screen.h"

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

// Wires the widgets last, once they are all built and laid out. The fields and buttons get their
// parent from the column's layout.
LoginScreen::LoginScreen(AuthController& controller, RequiredAction<void()> onSwitchToRegister,
                         RequiredAction<void(QString email)> onForgotPassword, QWidget* parent)
    : QWidget(parent),
      _controller(&controller),
      _onSwitchToRegister(std::move(onSwitchToRegister)),
      _onForgotPassword(std::move(onForgotPassword)),
      _email(new FormField(QStringLiteral("邮箱"))),
      _password(new FormField(QStringLiteral("密码"))),
      _error(makeLabel({}, 14, kLightColorScheme.error)),
      _submit(new BusyButton(QStringLiteral("登录"), 48)),
      _forgot(makeButton(QStringLiteral("忘记密码"), theme::buttonVariant::text)),
      _register(makeButton(QStringLiteral("注册账号"), theme::buttonVariant::text)) {
  _email->setObjectName(QStringLiteral("email"));
  _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  _password->setObjectName(QStringLiteral("password"));
  _password->edit()->setEchoMode(QLineEdit::Password);
  _error->setObjectName(QStringLiteral("error"));
  _submit->setObjectName(QStringLiteral("submit"));
  _forgot->setObjectName(QStringLiteral("forgotPassword"));
  _register->setObjectName(QStringLiteral("switchToRegister"));

  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(makeLabel(QStringLiteral("登录账号"), 24, kLightColorScheme.onSurface));
  layout->addWidget(
      makeLabel(QStringLiteral("登录后开启云帆连接。"), 14, kLightColorScheme.onSurfaceVariant));
  layout->addSpacing(8);
  layout->addWidget(_email);
  layout->addWidget(_password);
  layout->addWidget(_error);
  layout->addWidget(_submit);
  auto* links = new QHBoxLayout;
  links->addWidget(_forgot);
  links->addStretch(1);
  links->addWidget(_register);
  layout->addLayout(links);
  keepClearOfNotices(_forgot);
  keepClearOfNotices(_register);

  auto* scaffold = new AppScaffold(QStringLiteral("云帆"), this);
  scaffold->setBody(centredScrollingColumn(column));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);

  // Enter in the e-mail moves on to the password; Enter in the password submits.
  connect(_email->edit(), &QLineEdit::returnPressed, this, [this] { _password->setFocus(); });
  connect(_password->edit(), &QLineEdit::returnPressed, this, &LoginScreen::submit);
  connect(_submit, &QPushButton::clicked, this, &LoginScreen::submit);
  connect(_forgot, &QPushButton::clicked, this, [this] {
    // The refused password is what the reset answers; its error would outlive it on return.
    if (_controller) _controller->clearError();
    // Copied first so that the callback stays alive even if it leads to this page being destroyed;
    // the register link does the same.
    const auto callback = _onForgotPassword;
    callback(_email->text());
  });
  connect(_register, &QPushButton::clicked, this, [this] {
    const auto callback = _onSwitchToRegister;
    callback();
  });
  // Typing in either field withdraws the controller's error, as it may concern both together. The
  // field's own rule message is cleared by FormField, separately. Text set by code triggers
  // neither.
  for (FormField* field : {_email, _password}) {
    connect(field->edit(), &QLineEdit::textEdited, this, [this] {
      if (_controller) _controller->clearError();
    });
  }
  // Follows the order on screen, with the submit button ahead of the two links.
  setTabOrder(_email->edit(), _password->edit());
  setTabOrder(_password->edit(), _submit);
  setTabOrder(_submit, _forgot);
  setTabOrder(_forgot, _register);

  // With this page as the receiver, Qt drops the connection when either side is destroyed.
  connect(&controller, &AuthController::changed, this, &LoginScreen::_rebuild);
  // The signal reports later changes only, so a sign-in already running or an error already
  // present has to be picked up here.
  _rebuild();
}

// Derived from the controller instead of stored, so the page also locks for a sign-in that was
// started elsewhere.
bool LoginScreen::_busy() const {
  return _controller && _controller->state().status == AuthStatus::authenticating;
}

void LoginScreen::_rebuild() {
  const bool busy = _busy();
  for (QWidget* widget : {static_cast<QWidget*>(_email), static_cast<QWidget*>(_password),
                          static_cast<QWidget*>(_forgot), static_cast<QWidget*>(_register)}) {
    widget->setEnabled(!busy);
  }
  // Swaps the text for the ring and disables the button, which is why the button is not in the
  // loop above.
  _submit->setBusy(busy);
  // The two branches differ in type, so the result is a temporary optional; binding it to a const
  // reference keeps it alive to the end of the function.
  const auto& error = _controller ? _controller->state().error : std::nullopt;
  _error->setText(error ? userMessage(*error) : QString());
  // Without an error the label is hidden and takes up no room in the column.
  _error->setVisible(error.has_value());
}

void LoginScreen::submit() {
  // The busy test stops a second login while one is running, also for direct calls to this public
  // method.
  if (!_controller || _busy()) return;
  // Both rules run before the test below, so an empty form shows its messages together. The fields
  // then hold the results, and an empty text means that the rule passed.
  _email->setErrorText(signInRules::email(_email->text()));
  _password->setErrorText(signInRules::loginPassword(_password->text()));
  if (!_email->errorText().isEmpty() || !_password->errorText().isEmpty()) return;
  // focusWidget() is null when no child of the page has had the focus.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // Not awaited: the outcome arrives as a state change of the controller.
  _controller->login(_email->text().trimmed(), _password->text());
}

/*
 * Shows one card that serves as sign-in or registration form and passes checked input to
 * callbacks. The setters and requestCode() change a few fields and then call _rebuild(), which
 * derives the texts, visibility and enabled states from them. submit() does not learn the outcome:
 * the owner reports it through setBusy() and setErrorMessage(). requestCode() is the one operation
 * that waits, and it keeps its own sending flag so that the rest of the form stays usable
 * meanwhile.
 */
#include "features/auth/presentation/login_header.h"

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "features/auth/presentation/auth_form_widgets.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/theme/snack_bar.h"

namespace {

constexpr char16_t kMailIcon = 0xe158;
constexpr char16_t kLockIcon = 0xe897;

}  // namespace

// The child widgets start without a parent; adding them to the layouts below hands them to the
// card or to the code row.
LoginHeader::LoginHeader(LoginHeaderCallbacks callbacks, QWidget* parent)
    : QWidget(parent),
      _callbacks(std::move(callbacks)),
      _heading(makeLabel({}, 24, theme::ink::ink, QFont::Bold)),
      _line(makeLabel({}, 14, theme::ink::mutedInk)),
      _email(new FormField(QStringLiteral("邮箱"))),
      _codeRow(new QWidget),
      _code(new FormField(QStringLiteral("邮箱验证码"))),
      _sendCode(makeButton(QStringLiteral("发送验证码"), theme::buttonVariant::outlined)),
      _password(new FormField(QStringLiteral("密码"))),
      _error(makeLabel({}, 13, theme::ink::alert, QFont::DemiBold)),
      _submit(new BusyButton(QStringLiteral("登录"), 52)),
      _forgot(makeButton(QStringLiteral("忘记密码"), theme::buttonVariant::text)),
      _flip(makeButton(QStringLiteral("注册新账号"), theme::buttonVariant::text)) {
  _email->setObjectName(QStringLiteral("email"));
  _email->setLeadingIcon(kMailIcon);
  _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  _code->setObjectName(QStringLiteral("code"));
  // Only a hint to input methods, which filters nothing typed or pasted, so submit() checks the
  // code itself.
  _code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
  _sendCode->setObjectName(QStringLiteral("sendCode"));
  _sendCode->setStyleSheet(
      QStringLiteral("QPushButton { min-height: 56px; max-height: 56px; "
                     "border-radius: 28px; }"));
  _password->setObjectName(QStringLiteral("password"));
  _password->setLeadingIcon(kLockIcon);
  _password->edit()->setEchoMode(QLineEdit::Password);
  _error->setObjectName(QStringLiteral("error"));
  _submit->setObjectName(QStringLiteral("submit"));
  _forgot->setObjectName(QStringLiteral("forgotPassword"));
  _flip->setObjectName(QStringLiteral("flip"));

  auto* codeLayout = new QHBoxLayout(_codeRow);
  codeLayout->setContentsMargins(0, 0, 0, 0);
  codeLayout->setSpacing(12);
  codeLayout->addWidget(_code, 1);
  codeLayout->addWidget(_sendCode, 0, Qt::AlignBottom);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 20);
  layout->setSpacing(14);
  layout->addWidget(_heading);
  layout->addWidget(_line);
  layout->addWidget(_email);
  layout->addWidget(_codeRow);
  layout->addWidget(_password);
  layout->addWidget(_error);
  layout->addWidget(_submit);
  auto* links = new QHBoxLayout;
  links->addWidget(_forgot);
  links->addStretch(1);
  links->addWidget(_flip);
  layout->addLayout(links);

  // The mode is read when Enter is pressed, so one connection serves both forms: on to the code
  // when registering, otherwise to the password.
  connect(_email->edit(), &QLineEdit::returnPressed, this,
          [this] { (_registering ? static_cast<QWidget*>(_code) : _password)->setFocus(); });
  connect(_code->edit(), &QLineEdit::returnPressed, this, [this] { _password->setFocus(); });
  connect(_password->edit(), &QLineEdit::returnPressed, this, &LoginHeader::submit);
  connect(_submit, &QPushButton::clicked, this, &LoginHeader::submit);
  // The returned task is dropped; a QCoro task starts at once and runs on without being awaited.
  connect(_sendCode, &QPushButton::clicked, this, [this] { requestCode(); });
  connect(_forgot, &QPushButton::clicked, this, [this] {
    // The local copy keeps the callback alive through the call, even if the call destroys the
    // card. The other callbacks are copied for the same reason.
    const auto onForgotPassword = _callbacks.onForgotPassword;
    onForgotPassword(_email->text());
  });
  connect(_flip, &QPushButton::clicked, this, [this] { setRegistering(!_registering); });
  // One order serves both forms, since Tab skips hidden widgets: signing in goes from the e-mail
  // to the password, registering passes the code and its button between them.
  setTabOrder(_email->edit(), _code->edit());
  setTabOrder(_code->edit(), _sendCode);
  setTabOrder(_sendCode, _password->edit());
  setTabOrder(_password->edit(), _submit);
  setTabOrder(_submit, _forgot);
  setTabOrder(_forgot, _flip);
  // Brings the new widgets in line with the initial fields; until then the code row is not hidden.
  _rebuild();
}

// Compares without regard to case. "Password min length is 8" meets the first test and becomes the
// length message; "Invalid email or password" has no "min" and goes on to the second. Other
// messages pass unchanged, and an absent one stays absent.
std::optional<QString> LoginHeader::_friendlyAuthErrorMessage(
    const std::optional<QString>& message) {
  if (!message) return std::nullopt;
  const QString lower = message->toLower();
  if (lower.contains(QStringLiteral("password")) && lower.contains(QStringLiteral("min"))) {
    return QStringLiteral("密码至少 8 位");
  }
  if (lower.contains(QStringLiteral("invalid email or password"))) {
    return QStringLiteral("邮箱或密码错误");
  }
  return message;
}

void LoginHeader::setBusy(bool busy) {
  _busy = busy;
  _rebuild();
}

void LoginHeader::setErrorMessage(std::optional<QString> message) {
  _errorMessage = std::move(message);
  _rebuild();
}

void LoginHeader::setRegistering(bool registering) {
  // Setting the current mode again must not wipe the rule messages on display.
  if (registering == _registering) return;
  _registering = registering;
  // The other form's rule messages would not apply.
  for (FormField* field : {_email, _code, _password}) field->setErrorText({});
  _rebuild();
}

QString LoginHeader::shownError() const {
  // isVisibleTo() ignores whether the card itself is on screen, so the answer also holds before it
  // is first shown.
  return _error->isVisibleTo(this) ? _error->text() : QString();
}

void LoginHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = QColor::fromRgba(theme::ink::paper);
  // Slightly see-through, so what lies behind the card shows faintly.
  fill.setAlphaF(0.94);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()), 24, 24);
}

// Sets each state outright instead of toggling it, so it may be called at any time and repeatedly.
// A new input belongs here as a field that is read, not as a widget change made elsewhere.
void LoginHeader::_rebuild() {
  _heading->setText(_registering ? QStringLiteral("注册账号") : QStringLiteral("登录账号"));
  _line->setText(_registering ? QStringLiteral("邮箱验证后注册，成功自动赠送 7 天体验。")
                              : QStringLiteral("登录后即可开启云帆、查看订阅和管理账号。"));
  _codeRow->setVisible(_registering);
  _sendCode->setText(_codeSending ? QStringLiteral("发送中") : QStringLiteral("发送验证码"));
  _forgot->setVisible(!_registering);
  _flip->setText(_registering ? QStringLiteral("已有账号，去登录") : QStringLiteral("注册新账号"));
  for (QWidget* widget : {static_cast<QWidget*>(_email), static_cast<QWidget*>(_code),
                          static_cast<QWidget*>(_password), static_cast<QWidget*>(_forgot),
                          static_cast<QWidget*>(_flip)}) {
    widget->setEnabled(!_busy);
  }
  // Locked by the whole card or by its own request; the code field depends on the card alone, so a
  // code can be typed while the request runs.
  _sendCode->setEnabled(!_busy && !_codeSending);
  _submit->setLabel(_registering ? QStringLiteral("注册") : QStringLiteral("登录"));
  _submit->setBusy(_busy);
  const std::optional<QString> friendly = _friendlyAuthErrorMessage(_errorMessage);
  _error->setText(friendly.value_or(QString()));
  _error->setVisible(friendly.has_value());
}

void LoginHeader::submit() {
  // Covers direct calls to this public method; the button and the password field are already
  // disabled while busy.
  if (_busy) return;
  const QString email = _email->text().trimmed();
  const QString password = _password->text();
  // Each rule writes its result before any is judged, so all the messages appear together and a
  // corrected field loses its old one.
  _email->setErrorText(email.isEmpty() || !email.contains(QLatin1Char('@'))
                           ? QStringLiteral("请输入正确邮箱")
                           : QString());
  QString passwordRule;
  if (password.isEmpty()) {
    passwordRule = QStringLiteral("请输入密码");
  } else if (_registering && password.size() < 8) {
    passwordRule = QStringLiteral("密码至少 8 位");
  }
  _password->setErrorText(passwordRule);
  const QString code = _code->text().trimmed();
  bool numeric = false;
  code.toInt(&numeric);
  // Outside registration this clears the message, so the hidden field cannot block a sign-in. "
  // 012345 " passes as six digits after trimming, and the text is handed on, not the number, which
  // keeps the leading zero.
  _code->setErrorText(_registering && (code.size() != 6 || !numeric)
                          ? QStringLiteral("请输入 6 位验证码")
                          : QString());
  for (const FormField* field : {_email, _password, _code}) {
    if (!field->errorText().isEmpty()) return;
  }
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  if (_registering) {
    const auto onRegister = _callbacks.onRegister;
    onRegister(email, password, code);
  } else {
    const auto onLogin = _callbacks.onLogin;
    onLogin(email, password);
  }
}

QCoro::Task<void> LoginHeader::requestCode() {
  const QString email = _email->text().trimmed();
  if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
    showSnackBar(this, QStringLiteral("请先输入正确邮箱"));
    co_return;
  }
  // A second request during the wait ends here without a notice.
  if (_codeSending || _busy) co_return;
  // Must be set before the wait, as the event loop runs during it and can deliver another click.
  _codeSending = true;
  _rebuild();
  // The card may be deleted during the wait, so this guard is tested before a member is touched
  // again. The e-mail and callback are locals of the coroutine and outlive the card.
  QPointer<LoginHeader> self(this);
  const auto onRequestCode = _callbacks.onRequestCode;
  const bool sent = co_await onRequestCode(email);
  if (!self) co_return;
  if (sent) showSnackBar(this, QStringLiteral("验证码已发送，请查收邮箱。"));
  // Reached whether or not the code was sent, so a refused request can be repeated.
  _codeSending = false;
  _rebuild();
}

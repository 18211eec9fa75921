#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include "core/utils/required_action.h"

class BusyButton;
class FormField;
class QLabel;
class QPushButton;

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// What the sign-in card hands back to the signed-in flow; every action is required, so a card
// cannot be made with one of its buttons unwired.
struct LoginHeaderCallbacks {
  LoginHeaderCallbacks(
      RequiredAction<void(QString email, QString password)> login,
      RequiredAction<void(QString email, QString password, QString code)> register_,
      RequiredAction<QCoro::Task<bool>(QString email)> requestCode,
      RequiredAction<void(QString email)> forgotPassword)
      : onLogin(std::move(login)),
        onRegister(std::move(register_)),
        onRequestCode(std::move(requestCode)),
        onForgotPassword(std::move(forgotPassword)) {}

  RequiredAction<void(QString email, QString password)> onLogin;
  RequiredAction<void(QString email, QString password, QString code)> onRegister;
  // Mails a registration code; true when it was sent.
  RequiredAction<QCoro::Task<bool>(QString email)> onRequestCode;
  // Opens the password reset page.
  RequiredAction<void(QString email)> onForgotPassword;
};

// The sign-in and registration forms folded into one card, for the account page when no one is
// signed in. It keeps its texts while it lives; flipping between the two forms keeps the e-mail
// and the password.
class LoginHeader : public QWidget {
  Q_OBJECT

 public:
  explicit LoginHeader(LoginHeaderCallbacks callbacks, QWidget* parent = nullptr);

  // The flow's inputs: whether a sign-in runs, and the session error's message.
  void setBusy(bool busy);
  void setErrorMessage(std::optional<QString> message);

  bool isRegistering() const { return _registering; }
  void setRegistering(bool registering);
  // The error line as shown (the friendly form of the message), or "".
  QString shownError() const;

  // Validates and hands the form to the login or register callback.
  void submit();
  // Asks for a registration code; completes when the request has finished.
  QCoro::Task<void> requestCode();

  // The friendly form of a sign-in error message.
  static std::optional<QString> _friendlyAuthErrorMessage(const std::optional<QString>& message);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _rebuild();

  LoginHeaderCallbacks _callbacks;
  bool _busy = false;
  bool _registering = false;
  bool _codeSending = false;
  std::optional<QString> _errorMessage;
  QLabel* _heading;
  QLabel* _line;
  FormField* _email;
  QWidget* _codeRow;
  FormField* _code;
  QPushButton* _sendCode;
  FormField* _password;
  QLabel* _error;
  BusyButton* _submit;
  QPushButton* _forgot;
  QPushButton* _flip;
};

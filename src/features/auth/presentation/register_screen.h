#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include "core/utils/required_action.h"

class AuthController;
class BusyButton;
class FormField;
class QLabel;
class QPushButton;

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// The registration page: e-mail, a mailed verification code, a password, and the controller's
// error. It drives the AuthController directly and redraws on each of its changes.
class RegisterScreen : public QWidget {
  Q_OBJECT

 public:
  // `onSwitchToLogin` shows the sign-in page.
  RegisterScreen(AuthController& controller, RequiredAction<void()> onSwitchToLogin,
                 QWidget* parent = nullptr);

  // Asks the service to mail a code to the e-mail; a second request while one runs only shows a
  // notice. Completes when the request has finished (or was refused by the form).
  QCoro::Task<void> requestCode();
  // Validates the form and, when it passes, registers with the trimmed e-mail and code.
  void submit();

  bool codeSent() const { return _codeSent; }

 private:
  void _rebuild();
  bool _busy() const;

  QPointer<AuthController> _controller;
  RequiredAction<void()> _onSwitchToLogin;
  FormField* _email;
  QPushButton* _sendCode;
  FormField* _code;
  FormField* _password;
  QLabel* _error;
  BusyButton* _submit;
  QPushButton* _login;
  bool _codeSending = false;
  bool _codeSent = false;
};

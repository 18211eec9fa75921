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

// The sign-in page shown while no one is signed in: e-mail and password, the controller's error,
// and the ways to registration and password reset. It drives the AuthController directly and
// redraws on each of its changes; the field texts survive every redraw.
class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  // `onSwitchToRegister` shows the registration page; `onForgotPassword` opens the reset page
  // for the e-mail typed so far.
  LoginScreen(AuthController& controller, RequiredAction<void()> onSwitchToRegister,
              RequiredAction<void(QString email)> onForgotPassword, QWidget* parent = nullptr);

  // Validates the form and, when it passes, signs in with the trimmed e-mail.
  void submit();

 private:
  void _rebuild();
  bool _busy() const;

  QPointer<AuthController> _controller;
  RequiredAction<void()> _onSwitchToRegister;
  RequiredAction<void(QString email)> _onForgotPassword;
  FormField* _email;
  FormField* _password;
  QLabel* _error;
  BusyButton* _submit;
  QPushButton* _forgot;
  QPushButton* _register;
};

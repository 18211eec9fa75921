#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

#include "core/network/http_client.h"
#include "core/utils/required_action.h"

class BusyButton;
class FormField;
class PasswordResetRepository;
class QLabel;
class QPushButton;

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// The page pushed from the sign-in forms to get a reset code by e-mail and set a new password.
// It owns its own PasswordResetRepository for as long as it is open; outcomes show in its
// message line, except a successful reset, which shows a notice and closes the page.
class PasswordResetScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Action { request, reset };

  // `onClose` removes the page (its back arrow, Esc, and a successful reset); `email` is what
  // the sign-in form held, so the user does not type it twice.
  PasswordResetScreen(QString baseUrl, RequiredAction<void()> onClose, const QString& email = {},
                      std::chrono::milliseconds requestTimeout = HttpClient::kDefaultTimeout,
                      QWidget* parent = nullptr);
  ~PasswordResetScreen() override;

  // Runs one action; does nothing while another runs. Completes when it has finished.
  QCoro::Task<void> submit(Action action);

  QString message() const;
  bool isBusy() const { return _busy; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _rebuild();
  void _close();

  RequiredAction<void()> _onClose;
  // Shared with a running call, which keeps it alive past the page.
  std::shared_ptr<PasswordResetRepository> _repository;
  FormField* _email;
  QPushButton* _request;
  FormField* _code;
  FormField* _newPassword;
  FormField* _confirmation;
  QLabel* _message;
  QPushButton* _reset;
  bool _busy = false;
  // The message line holds a rule's or a call's complaint, which editing a field answers.
  bool _messageIsProblem = false;
};

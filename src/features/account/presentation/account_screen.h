#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

#include "features/updates/presentation/update_version_panel.h"

class QDialog;
class UpdateVersionPanel;

// The signed-in flow's menu page: the member card (or, signed out, the sign-in card the owner
// supplies), the menu, the renew button and the version panel. Every action is a callback.
class AccountScreen : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::optional<QString> email;
    std::optional<QDateTime> membershipEnd;
    std::function<void()> onLogout;  // after the user confirmed
    std::function<void()> onRegion;
    std::function<void()> onRedeem;
    std::function<void()> onRenew;
    std::function<void()> onBack;
    std::function<void()> onDevices;
    // Builds the sign-in card shown instead of the member card while signed out.
    std::function<QWidget*()> loginHeader;
    UpdateVersionPanel::State version;
  };

  explicit AccountScreen(Inputs inputs, QWidget* parent = nullptr);
  ~AccountScreen() override;

  // Shows the version panel's new state; the rest of the page stays.
  void setVersionState(UpdateVersionPanel::State state);
  bool isSignedIn() const;
  // The open sign-out confirmation, if any.
  QDialog* logoutDialog() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _confirmLogout();
  QWidget* _memberHeader();
  QWidget* _menuPanel();

  Inputs _inputs;
  UpdateVersionPanel* _version;
  QDialog* _logoutDialog = nullptr;
};

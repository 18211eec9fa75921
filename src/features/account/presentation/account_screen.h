#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/utils/required_action.h"
#include "features/updates/presentation/update_version_panel.h"

class QAbstractButton;
class QDialog;
class UpdateVersionPanel;

// The signed-in flow's menu page: the member card (or, signed out, the sign-in card the owner
// supplies), the menu, the renew button and the version panel. Every action is handed back.
class AccountScreen : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::optional<QString> email;
    std::optional<QDateTime> membershipEnd;
    UpdateVersionPanel::State version;
  };
  struct Actions {
    RequiredAction<void()> onLogout;  // after the user confirmed
    RequiredAction<void()> onRegion;
    RequiredAction<void()> onRedeem;
    RequiredAction<void()> onRenew;
    RequiredAction<void()> onBack;
    RequiredAction<void()> onDevices;
    // Builds the sign-in card shown instead of the member card while signed out.
    RequiredAction<QWidget*()> loginHeader;
  };

  AccountScreen(Inputs inputs, Actions actions, QWidget* parent = nullptr);
  ~AccountScreen() override;

  // What the owner is waiting for; the row that started it shows a progress ring and takes no
  // second tap until it is done.
  struct Activity {
    bool checkingRegion = false;  // the membership check behind "变更国家和地区"
    bool signingOut = false;      // the sign-out and its revoke
  };
  void setActivity(Activity activity);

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
  Actions _actions;
  UpdateVersionPanel* _version;
  QDialog* _logoutDialog = nullptr;
  QAbstractButton* _regionItem = nullptr;
  QAbstractButton* _logoutItem = nullptr;
};

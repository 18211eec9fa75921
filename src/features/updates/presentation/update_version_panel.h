#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The installed version and a manual update check, at the bottom of the account page. A view
// of the update controller's state: its owner passes the state in again on every change.
class UpdateVersionPanel : public QWidget {
  Q_OBJECT

 public:
  struct State {
    // False without an update gate above the page: only the product name is shown.
    bool enabled = false;
    std::optional<QString> versionName;  // unknown until the first check read it
    bool checking = false;
    // Given the panel, so what the check says afterwards belongs to the page that asked.
    std::function<void(QWidget* asker)> onCheck;
  };

  explicit UpdateVersionPanel(State state, QWidget* parent = nullptr);

  void setState(State state);

 private:
  void _render();

  State _state;
  QLabel* _line;
  QPushButton* _check;
};

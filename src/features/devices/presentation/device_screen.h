#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/utils/required_action.h"
#include "features/devices/domain/device_snapshot.h"

class IconButton;
class QVBoxLayout;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// The devices bound to the membership: the count against the limit, one card per device with
// its removal, and a reload. Failures are shown as fixed sentences with a reload; a failed
// removal keeps the device on the page. While a load or removal runs, every button is disabled.
class DeviceScreen : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    // Binds this installation when a slot is free, then lists; raises on failure.
    RequiredAction<QCoro::Task<DeviceSnapshot>()> load;
    // Removes the device; raises when the service did not confirm it.
    RequiredAction<QCoro::Task<void>(BoundDevice)> remove;
    RequiredAction<void()> onBack;
  };

  explicit DeviceScreen(Actions actions, QWidget* parent = nullptr);
  ~DeviceScreen() override;

  // "2025-03-01 09:05" in local time, or "暂无记录".
  static QString dateText(const std::optional<QDateTime>& instant);
  // The last 8 characters of the identifier, or all of it when shorter.
  static QString shortId(const QString& deviceId);

  const std::optional<DeviceSnapshot>& snapshot() const { return _snapshot; }
  bool isBusy() const { return _busy; }
  std::optional<QString> message() const { return _message; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<void> _load();
  // Reads the snapshot again: a fresh one replaces the shown one, a failed read leaves it and
  // shows `failure`. False when the page went meanwhile (nothing may touch it then).
  QCoro::Task<bool> _reload(QString failure);
  void _askToRemove(const BoundDevice& device);
  QCoro::Task<void> _remove(BoundDevice device);
  void _render();

  Actions _actions;
  std::optional<DeviceSnapshot> _snapshot;
  bool _busy = false;
  std::optional<QString> _message;
  IconButton* _refresh;
  QVBoxLayout* _body;
};

#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/updates/domain/update_controller.h"
#include "features/updates/presentation/update_version_panel.h"

class UpdateGate;

// What the gate publishes to the pages below it: the controller, whether checks are enabled and
// the manual check. Emits `changed` whenever the controller does.
class UpdateScope : public QObject {
  Q_OBJECT

 public:
  UpdateScope(UpdateGate& gate, UpdateController& controller);

  // The scope of the nearest gate above `widget`, or null.
  static UpdateScope* of(const QWidget* widget);

  UpdateController& controller() const { return _controller; }
  bool enabled() const { return true; }
  // A manual check; its notices belong to `asker`'s page (the whole window without one).
  void check(QWidget* asker = nullptr);
  // The version panel's inputs from the controller's current state.
  UpdateVersionPanel::State panelState();

 signals:
  void changed();

 private:
  UpdateGate& _gate;
  UpdateController& _controller;
};

// Wraps every page: checks for a newer release once the splash is over, after each route change
// and when the application returns to the front, and offers it in a dialog over the current
// page. The dialog only points at the web site's download section.
class UpdateGate : public QWidget {
  Q_OBJECT
  friend class UpdateScope;

 public:
  struct Inputs {
    // Where dialogs and notices go (the application's navigator); a gone navigator stops a check.
    QPointer<QWidget> navigator;
    // The page content; owned by the gate. Null means an empty box.
    QWidget* child = nullptr;
    // Any object with a `changed()` signal meaning the route changed (the router delegate).
    QPointer<QObject> routerDelegate;
    // True once the current route is not the splash.
    std::function<bool()> isReady;
    UpdateController::Collaborators collaborators;
    // The download page: the web site's root with the fragment "download".
    QUrl downloadPage;
    // The platform's URL opener; true when it opened the address.
    std::function<bool(const QUrl&)> openUrl;
  };

  explicit UpdateGate(Inputs inputs, QWidget* parent = nullptr);
  ~UpdateGate() override;

  UpdateScope& scope() const { return *_scope; }
  UpdateController& controller() const { return *_controller; }
  QWidget* child() const { return _child; }
  // The open update dialog, if any; its buttons are "稍后" and "前往官网下载".
  QDialog* dialog() const { return _dialog; }
  bool isPending() const { return _pending; }
  // The persistent notice shown when the browser could not be started, if any.
  QWidget* browserFailureNotice() const { return _browserFailure; }

  // A release available for the installed build, as the dialog's title names it.
  static QString dialogTitle(const QString& versionName);
  static QString dialogText(const QStringList& releaseNotes);

  // Runs one check (the triggers call it; `manual` is the version panel's).
  void _check(bool manual = false);
  // Where a notice goes: the page that asked for the last manual check while it is still there,
  // else the navigator.
  QWidget* _noticeHost() const;

 private slots:
  void _routeChanged();

 private:
  QCoro::Task<void> _run(bool manual);
  void _showDialog();
  void _answered(int answer);
  void _showBrowserFailure();
  bool _canProceed() const;
  void _scheduleCheck();
  void _handleApplicationStateChanged(Qt::ApplicationState state);

  Inputs _inputs;
  std::unique_ptr<UpdateController> _controller;
  std::unique_ptr<UpdateScope> _scope;
  QWidget* _child;
  QPointer<QDialog> _dialog;
  QPointer<QWidget> _browserFailure;
  QPointer<QWidget> _asker;
  bool _dialogShowing = false;
  bool _pending = false;
  bool _foreground = true;
  bool _disposed = false;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/flow/flow_routes.h"
#include "app/flow/home_flow_state.h"
#include "core/errors/app_exception.h"
#include "core/errors/state_error.h"
#include "features/auth/domain/auth_controller.h"

class Completion;
class CountriesRepository;
class InstallationIdentity;
class RedeemRepository;
class RegionPreferenceStore;
class SubscriptionRepository;
class VpnRepository;
class WindowsVpnPlatform;

// What the signed-in flow works with; everything borrowed must outlive the flow and every
// operation it started.
struct AuthenticatedHomeFlowConfig {
  AuthController* authController = nullptr;
  CountriesRepository* countriesRepository = nullptr;
  RegionPreferenceStore* regionPreferenceStore = nullptr;
  SubscriptionRepository* subscriptionRepository = nullptr;
  VpnRepository* vpnRepository = nullptr;
  RedeemRepository* redeemRepository = nullptr;
  InstallationIdentity* installationIdentity = nullptr;
  FlowNavigator* navigator = nullptr;
  // The account service, for the device repository each device page creates.
  QString baseUrl;
  std::function<std::shared_ptr<WindowsVpnPlatform>()> vpnPlatformFactory;
};

// The pair captured when a page or action starts; valid while the flow is shown and neither the
// generation nor the user changed.
struct SessionContext {
  int generation = 0;
  std::optional<QString> userId;
};

// g++ 12 at -O2 takes the copy of a state whose std::optional<QString> is empty for a read of
// uninitialised memory in updateQuietly (a known false positive), which -Werror would turn into a
// failed optimised build.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// What the flow's three parts share: the flow's state and its publication, whether the flow is
// still shown, the session a page was opened for, the subscription gate, the pushed pages, the
// running quick connect and the one bridge. A part that waits keeps a QPointer to itself and
// checks `isShown()` through it afterwards.
class SessionScope : public QObject {
  Q_OBJECT

 public:
  explicit SessionScope(AuthenticatedHomeFlowConfig config, QObject* parent = nullptr);
  ~SessionScope() override;

  const AuthenticatedHomeFlowConfig& config() const { return _config; }
  // Takes a new configuration; true when it names another AuthController.
  bool replaceConfig(AuthenticatedHomeFlowConfig config);

  void markStarted() { _started = true; }
  void markDisposed() { _disposed = true; }
  bool isStarted() const { return _started; }
  bool isDisposed() const { return _disposed; }
  bool isShown() const { return _started && !_disposed; }

  const HomeFlowState& state() const { return _state; }
  // Replaces the state and rebuilds.
  template <typename Change>
  void update(Change change) {
    updateQuietly(change);
    emit changed();
  }
  // The same without a rebuild, for fields no page shows.
  template <typename Change>
  void updateQuietly(Change change) {
    HomeFlowState next = _state;
    change(next);
    _state = std::move(next);
  }
  void rebuild() { emit changed(); }
  void showNotice(const QString& text) { emit notice(text); }
  // A notice with one action the user can take from it.
  void showNotice(const QString& text, const QString& actionLabel, std::function<void()> action) {
    emit actionNotice(text, actionLabel, std::move(action));
  }

  AuthController& auth() const { return *_config.authController; }
  const AuthState& authState() const { return auth().state(); }
  std::optional<QString> currentUserId() const;
  std::optional<QString> accessToken() const;

  SessionContext capture() const;
  bool isCurrent(const SessionContext& context) const;
  // Raises the state error `message` unless the scope behind `scope` is shown and `context`
  // current.
  static void ensure(const QPointer<SessionScope>& scope, const SessionContext& context,
                     const QString& message);
  // Runs an authorised call for the captured session, repeating it once with a refreshed token
  // after a 401; "请先登录" without a session, "登录已变更，请重新打开页面" after a change of user.
  template <typename T>
  QCoro::Task<T> withFreshToken(std::function<QCoro::Task<T>(QString)> action);

  // The subscription gate: true when the held session's membership runs; otherwise refreshes
  // the session once and asks again.
  static bool hasActiveSubscription(const AuthState& state);
  QCoro::Task<bool> ensureActiveSubscription();

  void showStep(HomeFlowStep step);
  // The step for a signed-in user; the account page with `signedOutNotice` otherwise.
  void showSignedInStep(HomeFlowStep step, const QString& signedOutNotice);
  // The region list behind the subscription gate; the account page with a notice otherwise.
  QCoro::Task<void> showCountrySelection();

  // Shows a page over the shell until it is closed; it counts as open meanwhile.
  QCoro::Task<void> pushPage(FlowRoute::Page page);
  // Closes every open page, newest first, after the current event (a change of user).
  void closeOpenPages();

  // Marks a quick connect as running until `endQuickConnect`.
  std::shared_ptr<Completion> beginQuickConnect();
  void endQuickConnect(const std::shared_ptr<Completion>& completion);
  // Completes once no quick connect runs.
  QCoro::Task<void> waitForQuickConnect();

  // The flow's bridge, made on first use.
  WindowsVpnPlatform& vpnPlatform();
  // The bridge if it was made; a waiting handler keeps it alive by this.
  std::shared_ptr<WindowsVpnPlatform> vpnPlatformIfMade() const { return _vpnPlatform; }

 signals:
  void changed();
  void notice(QString text);
  void actionNotice(QString text, QString actionLabel, std::function<void()> action);

 private:
  AuthenticatedHomeFlowConfig _config;
  HomeFlowState _state;
  std::shared_ptr<WindowsVpnPlatform> _vpnPlatform;
  std::shared_ptr<Completion> _connectCompleter;
  QSet<int> _openRoutes;
  int _nextRouteId = 1;
  bool _started = false;
  bool _disposed = false;
};
#pragma GCC diagnostic pop

template <typename T>
QCoro::Task<T> SessionScope::withFreshToken(std::function<QCoro::Task<T>(QString)> action) {
  const QString changedText = QStringLiteral("登录已变更，请重新打开页面");
  QPointer<SessionScope> self(this);
  const SessionContext context = capture();
  const std::optional<QString> token = accessToken();
  if (!context.userId || !token) throw StateError(QStringLiteral("请先登录"));
  ensure(self, context, changedText);
  std::exception_ptr first;
  try {
    T result = co_await action(*token);
    ensure(self, context, changedText);
    co_return result;
  } catch (const AppException&) {
    first = std::current_exception();
  }
  ensure(self, context, changedText);
  try {
    std::rethrow_exception(first);
  } catch (const AppException& error) {
    if (error.statusCode() != 401) throw;
  }
  AuthController* controller = &auth();
  const bool refreshed = co_await controller->refreshSession();
  ensure(self, context, changedText);
  if (!refreshed) std::rethrow_exception(first);
  T result = co_await action(self->accessToken().value_or(QString()));
  ensure(self, context, changedText);
  co_return result;
}

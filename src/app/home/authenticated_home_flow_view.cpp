/*
 * Puts the signed-in flow on screen: flow signals come in, and the shell, its handlers and one
 * current page are brought in line with the state. A change first refreshes the navigation and the
 * mode switches, then decides whether the page must be replaced, and last feeds the live values
 * into whichever page is there. User actions travel the other way, through lambdas that call the
 * flow's connection, billing and account parts. Those lambdas hold the flow by reference, so they
 * may run only while this view still owns it. Changes of the update scope skip the rebuild and
 * refresh the page alone.
 */
#include "app/home/authenticated_home_flow_view.h"

#include <qcoro/qcorotask.h>
#include <QVBoxLayout>

#include "app/flow/authenticated_home_flow.h"
#include "core/errors/user_error.h"
#include "features/account/presentation/account_screen.h"
#include "features/auth/presentation/login_header.h"
#include "features/countries/presentation/country_selection_screen.h"
#include "features/redeem/presentation/redeem_screen.h"
#include "features/subscriptions/presentation/subscription_screen.h"
#include "features/updates/presentation/update_gate.h"
#include "features/vpn/platform/windows_vpn_platform.h"
#include "features/vpn/presentation/home_screen.h"
#include "features/vpn/presentation/mode_options.h"
#include "shared/theme/snack_bar.h"
#include "shared/widgets/windows_desktop_shell.h"

AuthenticatedHomeFlowView::AuthenticatedHomeFlowView(
    AuthenticatedHomeFlowConfig flowConfig, std::shared_ptr<SubscriptionRepository> subscriptions,
    std::function<void(QString email)> openPasswordReset, QWidget* parent)
    : QWidget(parent),
      _countries(flowConfig.countriesRepository),
      _subscriptions(std::move(subscriptions)),
      _openPasswordReset(std::move(openPasswordReset)),
      _shell(new WindowsDesktopShell(routingModeLabels(), captureModeLabels(), this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_shell);

  // The configuration is moved away here; the countries pointer was already taken from it in the
  // initialiser list.
  _flow = std::make_unique<AuthenticatedHomeFlow>(std::move(flowConfig));

  connect(_flow.get(), &AuthenticatedHomeFlow::changed, this, &AuthenticatedHomeFlowView::_rebuild);
  connect(_flow.get(), &AuthenticatedHomeFlow::notice, this,
          [this](const QString& text) { showSnackBar(this, text); });
  connect(_flow.get(), &AuthenticatedHomeFlow::actionNotice, this,
          [this](const QString& text, const QString& label, std::function<void()> action) {
            showSnackBar(this, text, std::chrono::seconds(10), {label, std::move(action)});
          });

  // The signals are connected and the first page is built before the flow starts, so that notices
  // and changes raised during the start find a receiver and a page.
  _rebuild();
  _flow->start();
}

AuthenticatedHomeFlowView::~AuthenticatedHomeFlowView() {
  // The destructor body runs before members and child widgets are destroyed, so the flow is
  // disposed while the shell and the page still exist.
  _flow->dispose();
}

void AuthenticatedHomeFlowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Asked again on every show, because the scope found for this widget may differ from the one
  // found before.
  _followUpdateScope();
}

void AuthenticatedHomeFlowView::_followUpdateScope() {
  UpdateScope* scope = UpdateScope::of(this);
  // Showing the view again under the same scope must not connect a second time, or each change
  // would update the page twice.
  if (scope == _scope) return;
  if (_scope) disconnect(_scope, nullptr, this, nullptr);
  _scope = scope;
  if (_scope) connect(_scope, &UpdateScope::changed, this, &AuthenticatedHomeFlowView::_updatePage);
  // Also runs when the scope is now null; the page then keeps the version state it had.
  _updatePage();
}

void AuthenticatedHomeFlowView::_rebuild() {
  AuthenticatedHomeFlow& flow = *_flow;
  const HomeFlowState& state = flow.state();
  _shell->setSelectedIndex(flow.selectedNavigationItem());
  // The handlers are set anew on each rebuild, and null replaces them while navigation is refused,
  // so an old handler cannot linger.
  if (flow.canNavigate()) {
    _shell->setOnNavigate([&flow](int item) {
      switch (item) {
        case 0:
          flow._showCountries();
          break;
        case 1:
          flow._showCountrySelection();
          break;
        case 2:
          flow._billing._handleSubscribe();
          break;
        case 3:
          flow._showAccount();
          break;
        default:
          break;
      }
    });
  } else {
    _shell->setOnNavigate(nullptr);
  }
  WindowsVpnPlatform& platform = flow.vpnPlatform();
  // The switches show what the platform reports, not what was tapped last. A stored change
  // therefore appears with the rebuild that _saveMode asks for on success.
  _shell->setRoutingIndex(routingModeIndex(platform.routingMode()));
  _shell->setCaptureIndex(captureModeIndex(platform.captureMode()));
  if (flow.canChangeModes()) {
    _shell->setOnRoutingChosen(
        [&flow](int index) { flow._connection._changeWindowsMode(routingModeAt(index)); });
    // The returned task is dropped on purpose of the call's form: QCoro runs the coroutine on to
    // its end without an owner.
    _shell->setOnCaptureChosen(
        [&flow](int index) { flow._connection._changeWindowsCapture(captureModeAt(index)); });
  } else {
    _shell->setOnRoutingChosen(nullptr);
    _shell->setOnCaptureChosen(nullptr);
  }

  // Only the account page has a key; for the other steps it stays empty, so they are replaced on a
  // change of step alone. A countdown tick on the home page, for example, leaves step and key
  // equal, and the page is kept and merely updated.
  const QString key = state.step == HomeFlowStep::account ? _accountKey() : QString();
  if (!_page || _pageStep != state.step || key != _pageKey) {
    // Step and key are recorded together with the page they describe; _updatePage relies on this
    // step to know the page's class.
    _pageStep = state.step;
    _pageKey = key;
    _page = _buildPage(state.step);
    _shell->setPage(_page);
  }
  _updatePage();
}

QString AuthenticatedHomeFlowView::_accountKey() const {
  // The account page is made anew when what its member card shows changes. The sign-in card's
  // busy state and error are updated in place, so that it keeps what the user typed.
  const AuthState& auth = _flow->authState();
  QString key = auth.user ? auth.user->email() : QString();
  // A renewal moves the end date and so changes the key. Without a user the key is just "out",
  // however often a sign-in fails.
  if (auth.user && auth.user->expiresAt()) key += auth.user->expiresAt()->toString(Qt::ISODate);
  key += auth.isAuthenticated() ? QStringLiteral("in") : QStringLiteral("out");
  return key;
}

// Makes a new page for the step, without a parent, for the shell to take. Values read here are
// those of the moment of building; what changes during the page's life must also be set in
// _updatePage.
QWidget* AuthenticatedHomeFlowView::_buildPage(HomeFlowStep step) {
  AuthenticatedHomeFlow& flow = *_flow;
  const AuthState& auth = flow.authState();
  switch (step) {
    case HomeFlowStep::countries: {
      // Only the handlers are given here; the tunnel state, regions and membership follow at once
      // through setInputs, as _rebuild ends with _updatePage.
      return new HomeScreen(_countries,
                            HomeScreenActions{
                                .onRegionChosen =
                                    [&flow](CountrySummary country) {
                                      flow._connection._handleCountrySelected(std::move(country));
                                    },
                                .onMenu = [&flow] { flow._showAccount(); },
                                .onRenew = [&flow] { flow._billing._handleSubscribe(); },
                            });
    }
    case HomeFlowStep::countrySelection:
      return new CountrySelectionScreen(
          _countries, flow.state().selectedRegionCode,
          CountrySelectionScreen::Actions{
              .onBack = [&flow] { flow._showAccount(); },
              .onChosen =
                  [&flow](CountrySummary country) {
                    flow._connection._handlePreferredCountrySelected(std::move(country));
                  },
          });
    case HomeFlowStep::subscription:
      return new SubscriptionScreen(_subscriptions,
                                    SubscriptionScreen::Actions{
                                        .onPlanChosen =
                                            [&flow](SubscriptionPlan plan) {
                                              flow._billing._handleSubscribePlan(std::move(plan));
                                            },
                                        .onBack = [&flow] { flow._showAccount(); },
                                        .onOrders = [&flow] { flow._billing._showOrders(); },
                                    });
    case HomeFlowStep::redeem:
      return new RedeemScreen(
          RedeemScreen::Actions{
              .claimFreeWeek = [&flow] { return flow._account._handleClaimFreeWeek(); },
              .applyCode =
                  [&flow](QString code) {
                    return flow._account._handleApplyRedeemCode(std::move(code));
                  },
              .onBack = [&flow] { flow._showAccount(); },
          },
          flow.state().redeeming);
    case HomeFlowStep::account: {
      AccountScreen::Inputs inputs;
      if (auth.user) {
        inputs.email = auth.user->email();
        inputs.membershipEnd = auth.user->expiresAt();
      }
      // Without an update scope the version stays at its default until _followUpdateScope finds
      // one and updates the page.
      if (_scope) inputs.version = _scope->panelState();
      const bool busy = auth.status == AuthStatus::authenticating;
      std::optional<QString> error;
      if (auth.error) error = userMessage(*auth.error);
      AccountScreen::Actions actions{
          .onLogout = [&flow] { flow._account._handleLogout(); },
          .onRegion = [&flow] { flow._showCountrySelection(); },
          .onRedeem = [&flow] { flow._account._showRedeem(); },
          .onRenew = [&flow] { flow._billing._handleSubscribe(); },
          .onBack = [&flow] { flow._showCountries(); },
          .onDevices = [&flow] { flow._account._showDevices(); },
          .loginHeader = [&flow, busy, error, open = _openPasswordReset]() -> QWidget* {
            LoginHeaderCallbacks callbacks(
                [&flow](QString email, QString password) {
                  flow._account._handleLogin(std::move(email), std::move(password));
                },
                [&flow](QString email, QString password, QString code) {
                  flow._account._handleRegister(std::move(email), std::move(password),
                                                std::move(code));
                },
                [&flow](QString email) {
                  return flow._account._handleRequestRegistrationCode(std::move(email));
                },
                open);
            auto* header = new LoginHeader(std::move(callbacks));
            header->setBusy(busy);
            header->setErrorMessage(error);
            return header;
          },
      };
      return new AccountScreen(std::move(inputs), std::move(actions));
    }
  }
  // Reached only for a value outside the enumeration, as each step returns above.
  return nullptr;
}

void AuthenticatedHomeFlowView::_updatePage() {
  if (!_page || !_pageStep) return;
  AuthenticatedHomeFlow& flow = *_flow;
  const HomeFlowState& state = flow.state();
  // Chosen by the step the page was built for, not by the state's current step: an update from the
  // update scope can arrive on its own, and the static casts below are valid only for the recorded
  // step.
  switch (*_pageStep) {
    case HomeFlowStep::countries: {
      HomeScreenInputs inputs;
      if (flow.authState().user) inputs.membershipEnd = flow.authState().user->expiresAt();
      inputs.preferredCode = state.selectedRegionCode;
      // The region of the quick connect started last, which by itself does not say that a tunnel
      // runs; the tunnel state beside it does.
      inputs.connectedCode = state.connectionRegionCode;
      inputs.tunnelState = flow._homeTunnelState();
      // Covers the recovering and quickConnect phases only: during a disconnect this is false, so
      // the separate busy value is passed as well.
      inputs.quickConnectUnderWay = state.quickConnectPreparing();
      inputs.connectBusy = flow._isQuickConnectBusy();
      static_cast<HomeScreen*>(_page.data())->setInputs(std::move(inputs));
      break;
    }
    case HomeFlowStep::countrySelection:
      static_cast<CountrySelectionScreen*>(_page.data())
          ->setPreferredCode(state.selectedRegionCode);
      break;
    case HomeFlowStep::redeem:
      static_cast<RedeemScreen*>(_page.data())->setBusy(state.redeeming);
      break;
    case HomeFlowStep::account: {
      auto* account = static_cast<AccountScreen*>(_page.data());
      if (_scope) account->setVersionState(_scope->panelState());
      // Looked up each time, since the header belongs to the account page and may be absent from
      // it.
      if (auto* header = account->findChild<LoginHeader*>()) {
        const AuthState& auth = flow.authState();
        header->setBusy(auth.status == AuthStatus::authenticating);
        // Without an error an empty optional is passed rather than skipping the call, so that the
        // message of an earlier attempt is replaced.
        header->setErrorMessage(auth.error ? std::optional(userMessage(*auth.error))
                                           : std::nullopt);
      }
      // Passed here and kept out of the account key, so that starting a sign-out or a region check
      // does not rebuild the page.
      account->setActivity(
          {.checkingRegion = state.checkingRegionAccess, .signingOut = state.signingOut});
      break;
    }
    case HomeFlowStep::subscription:
      static_cast<SubscriptionScreen*>(_page.data())->setBusy(state.subscribing);
      break;
  }
}

/*
 * Lets a test start the home flow's handlers directly. Each method forwards to one handler, either
 * on the flow itself or on its _connection, _account or _billing member, and adds no state or
 * checks of its own. Handlers that return a QCoro task have that task passed straight back, so the
 * test decides when to await it.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include "app/flow/authenticated_home_flow.h"

// Reaches the flow's handlers as the view does.
struct AuthenticatedHomeFlowTestAccess {
  // Borrowed, not owned: the flow must outlive this wrapper. The wrapper itself may be a
  // temporary, as its methods only pass through it.
  AuthenticatedHomeFlow& flow;

  void _showCountries() { flow._showCountries(); }
  void _showAccount() { flow._showAccount(); }
  QCoro::Task<void> _showCountrySelection() { return flow._showCountrySelection(); }
  QCoro::Task<void> _handleCountrySelected(CountrySummary country) {
    // The by-value argument is moved on, so the summary is not copied a second time here.
    return flow._connection._handleCountrySelected(std::move(country));
  }
  void _handlePreferredCountrySelected(CountrySummary country) {
    flow._connection._handlePreferredCountrySelected(std::move(country));
  }
  QCoro::Task<void> _changeWindowsMode(MihomoRoutingMode mode) {
    return flow._connection._changeWindowsMode(mode);
  }
  QCoro::Task<void> _changeWindowsCapture(WindowsCaptureMode mode) {
    return flow._connection._changeWindowsCapture(mode);
  }
  QCoro::Task<void> _handleLogin(QString email, QString password) {
    return flow._account._handleLogin(std::move(email), std::move(password));
  }
  QCoro::Task<void> _handleLogout() { return flow._account._handleLogout(); }
  QCoro::Task<void> _pollTick() { return flow._connection._pollTick(); }
  QCoro::Task<void> _showDevices() { return flow._account._showDevices(); }
  QCoro::Task<void> _handleApplyRedeemCode(QString code) {
    return flow._account._handleApplyRedeemCode(std::move(code));
  }
  QCoro::Task<void> _handleClaimFreeWeek() { return flow._account._handleClaimFreeWeek(); }
  QCoro::Task<void> _handleSubscribePlan(SubscriptionPlan plan) {
    return flow._billing._handleSubscribePlan(std::move(plan));
  }
  QCoro::Task<void> _showOrders() { return flow._billing._showOrders(); }
};

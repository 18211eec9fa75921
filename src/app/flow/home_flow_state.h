#pragma once

#include <QString>
#include <optional>

#include "features/vpn/domain/tunnel_state.h"

// Which page the shell shows, in this order.
enum class HomeFlowStep { countries, countrySelection, subscription, redeem, account };

// What the flow's own connection work is doing; one at a time.
enum class ConnectionPhase {
  idle,
  // A failed controller re-reads the native state before the tap goes on.
  recovering,
  // A quick connect runs: countdown, session refresh, bootstrap and connect.
  quickConnect,
  // A disconnect started by the flow runs.
  disconnecting,
};

// The signed-in flow's own state: immutable, replaced whole on every change.
struct HomeFlowState {
  HomeFlowStep step = HomeFlowStep::countries;
  // The region the next quick connect uses.
  QString selectedRegionCode = QStringLiteral("HK");
  // The region of the quick connect started last.
  std::optional<QString> connectionRegionCode;
  // The user chose a region in this flow; a late stored preference must not override it.
  bool preferredRegionChosen = false;
  ConnectionPhase phase = ConnectionPhase::idle;
  bool subscribing = false;
  // The membership check before the region list runs; another request to open it waits for none.
  bool checkingRegionAccess = false;
  // Counts changes of the signed-in user; pages opened earlier detect a change by it.
  int sessionGeneration = 0;
  std::optional<QString> lastUserId;
  bool redeeming = false;
  // A sign-out or the removal of this installation's device is running; connects are refused.
  bool signingOut = false;
  // The current second of the quick-connect countdown.
  std::optional<int> countdown;
  // The state last read from the native side while no controller exists.
  std::optional<TunnelState> nativeTunnelState;
  // A failure the native side still reports belongs to an earlier session: it reads as idle
  // until the native side reports anything else.
  bool nativeErrorDismissed = false;
  bool syncing = false;
  // The stored routing and capture modes have been read; the mode switches wait for it.
  bool preferencesLoaded = false;
  bool trayConnecting = false;

  // The orb is disabled while a quick connect is prepared or a failed one recovers.
  bool quickConnectPreparing() const {
    return phase == ConnectionPhase::recovering || phase == ConnectionPhase::quickConnect;
  }

  friend bool operator==(const HomeFlowState&, const HomeFlowState&) = default;
};

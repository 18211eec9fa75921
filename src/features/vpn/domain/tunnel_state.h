#pragma once

// The tunnel's state as the application sees it; the native side reports only idle,
// connecting, connected, disconnecting and error.
enum class TunnelState {
  idle,
  requestingPermission,
  issuingConfig,
  connecting,
  connected,
  disconnecting,
  error,
};

// Whether a connect or disconnect is under way.
constexpr bool isBusy(TunnelState state) {
  return state == TunnelState::requestingPermission || state == TunnelState::issuingConfig ||
         state == TunnelState::connecting || state == TunnelState::disconnecting;
}

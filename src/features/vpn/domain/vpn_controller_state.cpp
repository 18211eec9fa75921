/*
 * Holds one snapshot of the controller: region, tunnel state, status text and an optional failure.
 * A new step is made by copying with changes, which leaves the old snapshot as it was.
 */
#include "features/vpn/domain/vpn_controller_state.h"

VpnControllerState::VpnControllerState(QString code, QString regionName, TunnelState tunnelState,
                                       QString message, std::optional<AppException> error)
    : _code(std::move(code)),
      _regionName(std::move(regionName)),
      _tunnelState(tunnelState),
      _message(std::move(message)),
      _error(std::move(error)) {}

VpnControllerState VpnControllerState::copyWith(QString message,
                                                std::optional<TunnelState> tunnelState,
                                                std::optional<AppException> error) const {
  // An empty `tunnelState` keeps the current one, but an empty `error` clears the earlier failure.
  return VpnControllerState(_code, _regionName, tunnelState.value_or(_tunnelState),
                            std::move(message), std::move(error));
}

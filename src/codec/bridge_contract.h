#pragma once

// The bridge between the application and the desktop program, as both sides spell it: the two
// channels, their methods and the argument keys the application adds to a connect. Qt-free, so
// the desktop program's plug-ins and the application include the same names.
namespace yunfan::bridge {

// The VPN channel: the application's calls, answered by the desktop program's plug-in.
inline constexpr char kVpnChannel[] = "vpn_client/windows_vpn";
inline constexpr char kPrepareVpn[] = "prepareVpn";
inline constexpr char kConnectReality[] = "connectReality";
inline constexpr char kDisconnectTunnel[] = "disconnectTunnel";
inline constexpr char kGetTunnelState[] = "getTunnelState";
// Whether the TUN service is there, so that choosing TUN capture can say at once when it is not.
inline constexpr char kGetTunServiceAvailable[] = "getTunServiceAvailable";
// The other way: the tray asks the application to connect.
inline constexpr char kTrayConnect[] = "trayConnect";

// Members the application adds to the profile map of a connect.
inline constexpr char kRoutingModeKey[] = "routing_mode";
inline constexpr char kCaptureModeKey[] = "capture_mode";

// The recovery channel: whether the previous run left the user's proxy behind.
inline constexpr char kRecoveryChannel[] = "vpn_client/vpn";
inline constexpr char kGetTunnelRecoveryRequired[] = "getTunnelRecoveryRequired";

}  // namespace yunfan::bridge

/*
 * Maps the two mode settings to option labels and positions and back; the order of each label list
 * must match the index functions, with the default mode at 0.
 */
#include "features/vpn/presentation/mode_options.h"

QStringList routingModeLabels() {
  return {QStringLiteral("智能"), QStringLiteral("全局")};
}

int routingModeIndex(MihomoRoutingMode mode) {
  return mode == MihomoRoutingMode::global ? 1 : 0;
}

// Any index other than 1 gives smart, so -1 for no selection does too.
MihomoRoutingMode routingModeAt(int index) {
  return index == 1 ? MihomoRoutingMode::global : MihomoRoutingMode::smart;
}

QStringList captureModeLabels() {
  return {QStringLiteral("系统代理"), QStringLiteral("TUN")};
}

int captureModeIndex(WindowsCaptureMode mode) {
  return mode == WindowsCaptureMode::tun ? 1 : 0;
}

WindowsCaptureMode captureModeAt(int index) {
  return index == 1 ? WindowsCaptureMode::tun : WindowsCaptureMode::systemProxy;
}

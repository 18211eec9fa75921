#pragma once

#include <QStringList>

#include "features/vpn/domain/mihomo_routing_mode.h"
#include "features/vpn/domain/windows_capture_mode.h"

// The two mode controls as the desktop shell shows them: the labels in index order, and the
// mode at each index. An index out of range reads as the first mode.
QStringList routingModeLabels();
int routingModeIndex(MihomoRoutingMode mode);
MihomoRoutingMode routingModeAt(int index);

QStringList captureModeLabels();
int captureModeIndex(WindowsCaptureMode mode);
WindowsCaptureMode captureModeAt(int index);

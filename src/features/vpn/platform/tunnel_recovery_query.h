#pragma once

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

namespace yunfan {
class BinaryMessenger;
}  // namespace yunfan

// Asks the desktop program once whether the previous VPN connection ended abnormally. True only
// for an answer of exactly true; an error answer, a missing handler or no native side at all
// (`messenger` null) reads as false. `messenger` must outlive the question.
QCoro::Task<bool> askTunnelRecoveryRequired(yunfan::BinaryMessenger* messenger);

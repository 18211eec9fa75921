/*
 * Carries the app's VPN calls to the engine and the answers back. Queries are answered within the
 * call, while connect and disconnect go through StartOperation, which parks the reply in
 * pending_reply_ and runs the engine on a worker thread. The result waits in pending_operation_
 * until DeliverFinished runs, either from outside or at the start of the next connect or
 * disconnect. A valid future is what counts as busy, even once the work is done.
 */
#include "desktop/window/vpn_channel_plugin.h"

#include "codec/bridge_contract.h"
#include "engine/runtime/vpn_runtime.h"

namespace yunfan {
namespace {

constexpr char kBusyCode[] = "vpn_busy";
constexpr char kBusyMessage[] = "A VPN operation is already in progress.";

void SendResult(MethodReply& reply, const RuntimeResult& result) {
  if (result.ok) {
    reply.Success(result.value);
    return;
  }
  reply.Error(result.code, result.message, EncodableValue(result.details));
}

}  // namespace

VpnChannelPlugin::VpnChannelPlugin(VpnRuntime& engine) : engine_(engine) {}

VpnChannelPlugin::~VpnChannelPlugin() {
  // The worker uses this object and the engine, so it must end before any member is destroyed.
  if (pending_operation_.valid()) pending_operation_.wait();
  if (channel_) channel_->SetMethodCallHandler({});
  // The app is closing too: a reply still pending is dropped with its result (the messenger
  // answers a dropped reply as not implemented).
  pending_reply_.reset();
}

void VpnChannelPlugin::Register(BinaryMessenger& messenger) {
  channel_ = std::make_unique<MethodChannel>(messenger, bridge::kVpnChannel);
  channel_->SetMethodCallHandler([this](MethodCall call, MethodReply reply) {
    HandleMethodCall(std::move(call), std::move(reply));
  });
}

bool VpnChannelPlugin::IsBusy() const {
  return pending_operation_.valid();
}

bool VpnChannelPlugin::HasFinished() const {
  // wait_for needs a valid future, and the zero timeout makes this a poll that does not block the
  // UI thread.
  return pending_operation_.valid() &&
         pending_operation_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void VpnChannelPlugin::DeliverFinished() {
  if (!HasFinished()) return;
  // get() leaves the future invalid, so IsBusy is already false when the reply goes out.
  const RuntimeResult result = pending_operation_.get();
  MethodReply reply = std::move(*pending_reply_);
  pending_reply_.reset();
  SendResult(reply, result);
}

void VpnChannelPlugin::RequestTrayConnect() {
  if (!channel_ || IsBusy()) return;
  channel_->InvokeMethod(bridge::kTrayConnect);
}

void VpnChannelPlugin::HandleMethodCall(MethodCall call, MethodReply reply) {
  if (call.method == bridge::kPrepareVpn) {
    SendResult(reply, engine_.Prepare());
    return;
  }
  if (call.method == bridge::kGetTunnelState) {
    SendResult(reply, engine_.State());
    return;
  }
  if (call.method == bridge::kGetTunServiceAvailable) {
    SendResult(reply, engine_.TunServiceAvailable());
    return;
  }
  if (call.method == bridge::kConnectReality || call.method == bridge::kDisconnectTunnel) {
    StartOperation(std::move(call), std::move(reply));
    return;
  }
  reply.NotImplemented();
}

void VpnChannelPlugin::StartOperation(MethodCall call, MethodReply reply) {
  // A finished earlier operation is answered before this one is looked at.
  DeliverFinished();
  if (IsBusy()) {
    reply.Error(kBusyCode, kBusyMessage);
    return;
  }
  pending_reply_.emplace(std::move(reply));
  // A deferred task would never become ready for HasFinished, hence launch::async. The lambda owns
  // the call, which keeps the arguments alive while Connect reads them through the pointer.
  pending_operation_ = std::async(std::launch::async, [this, call = std::move(call)] {
    return call.method == bridge::kConnectReality ? engine_.Connect(&call.arguments)
                                                  : engine_.Disconnect();
  });
}

}  // namespace yunfan

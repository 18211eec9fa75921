#pragma once

#include <future>
#include <memory>
#include <optional>

#include "codec/method_channel.h"
#include "engine/runtime_result.h"

namespace yunfan {

class VpnRuntime;

// The native end of the bridge channel: answers the app's calls from the engine, runs at most
// one connect or disconnect at a time on a worker thread and sends its reply from the UI thread.
// Every member runs on the UI thread.
class VpnChannelPlugin {
 public:
  // `engine` must outlive the plug-in.
  explicit VpnChannelPlugin(VpnRuntime& engine);
  // Waits for a running connect or disconnect; its result is dropped.
  ~VpnChannelPlugin();
  VpnChannelPlugin(const VpnChannelPlugin&) = delete;
  VpnChannelPlugin& operator=(const VpnChannelPlugin&) = delete;

  // Serves the channel on `messenger`, which must outlive the plug-in.
  void Register(BinaryMessenger& messenger);

  // Sends the reply of a finished connect or disconnect; does nothing while it still runs.
  void DeliverFinished();

  // Whether a connect or disconnect is under way (or finished but not yet answered).
  bool IsBusy() const;

  // Whether a connect or disconnect has finished and its reply waits for DeliverFinished.
  bool HasFinished() const;

  // Asks the app to connect ("trayConnect"), unless busy or not registered.
  void RequestTrayConnect();

 private:
  void HandleMethodCall(MethodCall call, MethodReply reply);
  void StartOperation(MethodCall call, MethodReply reply);

  VpnRuntime& engine_;
  std::future<RuntimeResult> pending_operation_;
  std::optional<MethodReply> pending_reply_;
  std::unique_ptr<MethodChannel> channel_;
};

}  // namespace yunfan

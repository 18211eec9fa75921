#pragma once

#include <functional>
#include <memory>
#include <string>

#include "codec/binary_messenger.h"
#include "codec/method_codec.h"

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

namespace yunfan {

// The answer slot of one incoming method call; see BinaryReply for threads and dropping.
class MethodReply {
 public:
  explicit MethodReply(BinaryReply reply) : reply_(std::move(reply)) {}

  void Success(EncodableValue value = {}) { Send(MethodResult::Success(std::move(value))); }
  void Error(std::string code, std::string message = {}, EncodableValue details = {}) {
    Send(MethodResult::Error(std::move(code), std::move(message), std::move(details)));
  }
  void NotImplemented() { Send(MethodResult::NotImplemented()); }
  void Send(const MethodResult& result) { reply_.Send(EncodeMethodResult(result)); }
  bool IsPending() const { return reply_.IsPending(); }

 private:
  BinaryReply reply_;
};

using MethodCallHandler = std::function<void(MethodCall call, MethodReply reply)>;
using MethodResultHandler = std::function<void(MethodResult result)>;

// Method calls over a named channel of a messenger, in both directions. A reply that cannot be
// decoded reaches the caller as the error "malformed_reply"; an incoming call that cannot be
// decoded is answered with the error "malformed_call".
class MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name);

  const std::string& name() const { return name_; }

  // Sends the call; `on_result`, when given, runs on the UI thread with the answer.
  void InvokeMethod(std::string method, EncodableValue arguments = {},
                    MethodResultHandler on_result = {}) const;

  // The same as an awaitable: resumes on the UI thread with the success value, the error, or
  // the not-implemented result. The messenger must outlive the wait.
  QCoro::Task<MethodResult> Invoke(std::string method, EncodableValue arguments = {}) const;

  // Installs the channel's one incoming-call handler; an empty handler removes it, after which
  // calls get the not-implemented reply.
  void SetMethodCallHandler(MethodCallHandler handler) const;

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace yunfan

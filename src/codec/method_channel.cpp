/*
 * Turns method calls into byte messages on a named channel and back again. InvokeMethod encodes
 * and sends a call, and the answer passes through DecodeReply to a callback; Invoke puts the same
 * path behind an awaitable. SetMethodCallHandler covers the receiving side, decoding each message
 * before the handler sees it.
 */
#include "codec/method_channel.h"

#include <qcoro/qcorotask.h>
#include <coroutine>
#include <optional>

namespace yunfan {
namespace {

// Folds a decoding failure into an ordinary error result, so callers handle a single result type.
// An empty buffer is no failure: it decodes as not implemented.
MethodResult DecodeReply(const ByteBuffer& bytes) {
  auto decoded = DecodeMethodResult(bytes);
  if (!decoded) {
    return MethodResult::Error("malformed_reply", DescribeDecodeFailure(decoded.failure));
  }
  return std::move(*decoded.value);
}

// Suspends the awaiting coroutine until the reply handler runs. Replies are always delivered
// later from the event loop, never inside InvokeMethod, so resuming there is safe.
class ReplyAwaiter {
 public:
  ReplyAwaiter(const MethodChannel& channel, std::string method, EncodableValue arguments)
      : channel_(channel), method_(std::move(method)), arguments_(std::move(arguments)) {}

  bool await_ready() const noexcept { return false; }

  // Moves the method and arguments out of the awaiter, so one awaiter can serve only one wait.
  void await_suspend(std::coroutine_handle<> waiter) {
    channel_.InvokeMethod(std::move(method_), std::move(arguments_),
                          [state = state_, waiter](MethodResult result) {
                            // The result must be stored before resuming, because await_resume
                            // reads it at once.
                            state->emplace(std::move(result));
                            waiter.resume();
                          });
  }

  // The first dereference reaches the shared slot, the second the optional in it, which the reply
  // callback must have filled.
  MethodResult await_resume() { return std::move(**state_); }

 private:
  const MethodChannel& channel_;
  std::string method_;
  EncodableValue arguments_;
  // Shared with the reply callback, which can then fill the slot without holding a pointer to the
  // awaiter.
  std::shared_ptr<std::optional<MethodResult>> state_ =
      std::make_shared<std::optional<MethodResult>>();
};

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::InvokeMethod(std::string method, EncodableValue arguments,
                                 MethodResultHandler on_result) const {
  auto message = EncodeMethodCall({std::move(method), std::move(arguments)});
  BinaryReplyHandler on_reply;
  // Without a callback `on_reply` stays empty, which lets the messenger see that no answer is
  // wanted.
  if (on_result) {
    on_reply = [on_result = std::move(on_result)](ByteBuffer bytes) {
      on_result(DecodeReply(bytes));
    };
  }
  messenger_.Send(name_, std::move(message), std::move(on_reply));
}

QCoro::Task<MethodResult> MethodChannel::Invoke(std::string method,
                                                EncodableValue arguments) const {
  co_return co_await ReplyAwaiter(*this, std::move(method), std::move(arguments));
}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
  // An empty handler has to be caught here: wrapped in the lambda below it would look like a
  // installed one, and calling it would throw.
  if (!handler) {
    messenger_.SetMessageHandler(name_, nullptr);
    return;
  }
  messenger_.SetMessageHandler(name_, [handler = std::move(handler)](ByteBuffer message,
                                                                     BinaryReply reply) {
    auto call = DecodeMethodCall(message);
    // A malformed call is answered here and never reaches the handler.
    if (!call) {
      MethodReply(std::move(reply)).Error("malformed_call", DescribeDecodeFailure(call.failure));
      return;
    }
    handler(std::move(*call.value), MethodReply(std::move(reply)));
  });
}

}  // namespace yunfan

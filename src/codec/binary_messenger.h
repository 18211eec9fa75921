#pragma once

#include <functional>
#include <string>
#include <utility>

#include "codec/value_codec.h"

namespace yunfan {

// The answer slot of one incoming message. It may be answered from any thread, once; later
// answers are ignored. Dropping it unanswered answers with the empty (not-implemented) reply,
// so a caller is never left waiting on a handler that forgot it.
class BinaryReply {
 public:
  using Deliver = std::function<void(ByteBuffer reply)>;

  BinaryReply() = default;
  explicit BinaryReply(Deliver deliver) : deliver_(std::move(deliver)) {}
  BinaryReply(BinaryReply&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  BinaryReply& operator=(BinaryReply&& other) noexcept;
  BinaryReply(const BinaryReply&) = delete;
  BinaryReply& operator=(const BinaryReply&) = delete;
  ~BinaryReply();

  void Send(ByteBuffer reply);
  bool IsPending() const { return static_cast<bool>(deliver_); }

 private:
  Deliver deliver_;
};

// Runs on the UI thread with the reply bytes; empty bytes mean nobody implements the call.
using BinaryReplyHandler = std::function<void(ByteBuffer reply)>;
// Runs on the UI thread for each message that arrives on its channel.
using BinaryMessageHandler = std::function<void(ByteBuffer message, BinaryReply reply)>;

// One end of a byte pipe between the application and the desktop program, keyed by channel name.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Delivers `message` to the other end's handler for `channel`, later, on the UI thread. Without
  // a handler there, `on_reply` gets the empty reply. An empty `on_reply` asks for no answer.
  virtual void Send(const std::string& channel, ByteBuffer message,
                    BinaryReplyHandler on_reply = {}) = 0;

  // Installs the one handler for messages arriving on `channel`; an empty handler removes it.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace yunfan

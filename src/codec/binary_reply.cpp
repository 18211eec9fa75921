/*
 * Answers each pending slot once, with an empty reply when it is dropped or overwritten.
 */
#include "codec/binary_messenger.h"

namespace yunfan {

BinaryReply& BinaryReply::operator=(BinaryReply&& other) noexcept {
  if (this != &other) {
    if (deliver_) deliver_(ByteBuffer{});
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

BinaryReply::~BinaryReply() {
  if (deliver_) deliver_(ByteBuffer{});
}

void BinaryReply::Send(ByteBuffer reply) {
  // Emptied before the call, so a nested `Send` does nothing.
  if (auto deliver = std::exchange(deliver_, nullptr)) deliver(std::move(reply));
}

}  // namespace yunfan

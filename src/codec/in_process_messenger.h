#pragma once

#include <memory>

#include "codec/binary_messenger.h"

namespace yunfan {

// Connects the application's messenger to the desktop program's inside one process. Messages
// travel as bytes only. Every handler and reply handler runs on the event loop of the thread that
// created this object (the UI thread), whichever thread sent or answered.
//
// The object must outlive calls still awaiting a reply: destroying it drops them unanswered.
class InProcessMessenger {
 public:
  InProcessMessenger();
  ~InProcessMessenger();
  InProcessMessenger(const InProcessMessenger&) = delete;
  InProcessMessenger& operator=(const InProcessMessenger&) = delete;

  BinaryMessenger& application();
  BinaryMessenger& host();

 private:
  struct Link;
  std::shared_ptr<Link> link_;
};

}  // namespace yunfan

#include "codec/in_process_messenger.h"

#include <QMetaObject>
#include <QObject>
#include <map>

namespace yunfan {
namespace {

// The QObject whose thread runs every delivery. Shared by in-flight replies so that a worker
// thread can still post to it; deleteLater makes the final release safe from any thread.
using Dispatcher = std::shared_ptr<QObject>;

Dispatcher MakeDispatcher() {
  return Dispatcher(new QObject, [](QObject* object) { object->deleteLater(); });
}

template <typename Function>
void Post(const Dispatcher& dispatcher, Function function) {
  QMetaObject::invokeMethod(dispatcher.get(), std::move(function), Qt::QueuedConnection);
}

}  // namespace

struct InProcessMessenger::Link {
  class Endpoint final : public BinaryMessenger {
   public:
    Endpoint(Link& link, Endpoint Link::*peer) : link_(link), peer_(peer) {}

    void Send(const std::string& channel, ByteBuffer message,
              BinaryReplyHandler on_reply) override {
      Post(link_.dispatcher, [weak_link = link_.weak_self, peer = peer_, channel,
                              message = std::move(message), on_reply]() mutable {
        if (auto link = weak_link.lock()) {
          (link.get()->*peer).Receive(channel, std::move(message), std::move(on_reply));
        }
      });
    }

    void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
      if (handler) {
        handlers_[channel] = std::move(handler);
      } else {
        handlers_.erase(channel);
      }
    }

   private:
    // Runs on the UI thread with a message sent by the other end.
    void Receive(const std::string& channel, ByteBuffer message, BinaryReplyHandler on_reply) {
      BinaryReply reply(
          [dispatcher = link_.dispatcher, weak_link = link_.weak_self, on_reply](ByteBuffer bytes) {
            if (!on_reply) return;
            Post(dispatcher, [weak_link, on_reply, bytes = std::move(bytes)]() mutable {
              if (weak_link.lock()) on_reply(std::move(bytes));
            });
          });
      const auto entry = handlers_.find(channel);
      if (entry == handlers_.end()) return;  // `reply` answers "not implemented" as it goes
      // A copy, so that a handler may replace or remove itself while it runs.
      const BinaryMessageHandler handler = entry->second;
      handler(std::move(message), std::move(reply));
    }

    Link& link_;
    Endpoint Link::*peer_;
    std::map<std::string, BinaryMessageHandler> handlers_;
  };

  Dispatcher dispatcher = MakeDispatcher();
  std::weak_ptr<Link> weak_self;
  Endpoint application{*this, &Link::host};
  Endpoint host{*this, &Link::application};
};

InProcessMessenger::InProcessMessenger() : link_(std::make_shared<Link>()) {
  link_->weak_self = link_;
}

InProcessMessenger::~InProcessMessenger() = default;

BinaryMessenger& InProcessMessenger::application() {
  return link_->application;
}

BinaryMessenger& InProcessMessenger::host() {
  return link_->host;
}

}  // namespace yunfan

/*
 * Binds the channel interface to the real TUN service: the object keeps nothing but its endpoint
 * and passes it, with each request or presence query, to the pipe functions, so it holds no
 * connection between calls.
 */
#include "engine/platform/tun_service_channel.h"

#include "engine/tun_pipe/tun_transact.h"
#include "engine/tun_pipe/tun_transport.h"

namespace yunfan {
namespace {

class RealTunServiceChannel final : public TunServiceChannel {
 public:
  explicit RealTunServiceChannel(std::string endpoint) : endpoint_(std::move(endpoint)) {}

  TunReply Transact(const TunRequest& request, std::chrono::milliseconds timeout) override {
    return TunTransact(endpoint_, request, timeout);
  }

  bool ServicePresent() override { return TunServicePresent(endpoint_); }

 private:
  const std::string endpoint_;
};

}  // namespace

std::unique_ptr<TunServiceChannel> CreateTunServiceChannel(std::string endpoint) {
  return std::make_unique<RealTunServiceChannel>(std::move(endpoint));
}

}  // namespace yunfan

#include "engine/platform/tun_service_channel.h"

#include "engine/tun_pipe/tun_transact.h"

namespace yunfan {
namespace {

class RealTunServiceChannel final : public TunServiceChannel {
 public:
  explicit RealTunServiceChannel(std::string endpoint) : endpoint_(std::move(endpoint)) {}

  TunReply Transact(const TunRequest& request, std::chrono::milliseconds timeout) override {
    return TunTransact(endpoint_, request, timeout);
  }

 private:
  const std::string endpoint_;
};

}  // namespace

std::unique_ptr<TunServiceChannel> CreateTunServiceChannel(std::string endpoint) {
  return std::make_unique<RealTunServiceChannel>(std::move(endpoint));
}

}  // namespace yunfan

// Stands in for the desktop program in the service's tests: a desktop engine in "tun" capture,
// driven line by line on stdin, one answer line each on stdout. Installed as
// /opt/yunfan/yunfan_client in the test's private folder, or run from elsewhere.
//   connect     -> "ok" or "CODE|MESSAGE|DETAILS"
//   disconnect  -> the same
//   state       -> the engine's state name
//   proxy       -> the user's proxy server setting, or "-"
//   status      -> "ERROR STATE PORT" of one raw status request to the service
//   release     -> the same for one raw disconnect request, whoever connected the tunnel

#include <iostream>
#include <string>

#include "engine/proxy/gsettings_proxy_settings_linux.h"
#include "engine/runtime/vpn_runtime.h"
#include "engine/tun_pipe/tun_records.h"
#include "engine/tun_pipe/tun_transact.h"
#include "engine/tun_pipe/tun_transport.h"
#include "fixtures/sample_profile.h"

namespace {

std::string Describe(const yunfan::RuntimeResult& result) {
  if (result.ok) return "ok";
  return result.code + "|" + result.message + "|" + result.details;
}

yunfan::EncodableValue Profile() {
  return yunfan::SampleProfileWith("tun", "routing_mode", "global");
}

}  // namespace

int main() {
  yunfan::VpnRuntime engine(yunfan::EngineMode::kDesktop);
  const yunfan::EncodableValue profile = Profile();
  for (std::string command; std::getline(std::cin, command);) {
    if (command == "connect") {
      std::cout << Describe(engine.Connect(&profile));
    } else if (command == "disconnect") {
      std::cout << Describe(engine.Disconnect());
    } else if (command == "state") {
      std::cout << engine.State().value.Get<std::string>();
    } else if (command == "proxy") {
      yunfan::GSettingsProxySettings settings;
      std::cout << settings.ReadText(yunfan::ProxyTextSetting::kProxyServer).value_or("-");
    } else if (command == "status" || command == "release") {
      yunfan::TunRequest request;
      yunfan::InitTunRequest(request);
      if (command == "release") request.command = yunfan::kTunCommandDisconnect;
      const yunfan::TunReply reply = yunfan::TunTransact(yunfan::kDefaultTunEndpoint, request,
                                                         std::chrono::milliseconds(3000));
      std::cout << reply.error << ' ' << reply.state << ' ' << reply.port;
    } else {
      std::cout << "unknown";
    }
    std::cout << std::endl;
  }
}

#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "engine/platform/journal_storage.h"
#include "engine/platform/plasma_proxy_settings.h"
#include "engine/platform/tun_service_channel.h"
#include "engine/platform/user_proxy_settings.h"

namespace yunfan {

// The parts of the system the engine works through. Each one left empty is the real one; tests
// put fakes here to produce failures a real system gives only by chance.
struct EngineSystem {
  std::unique_ptr<UserProxySettings> proxy_settings;
  std::unique_ptr<JournalStorage> proxy_journal;
  std::unique_ptr<PlasmaProxySettings> plasma_proxy_settings;  // stays null where there is none
  std::unique_ptr<TunServiceChannel> tun_service;
  std::function<std::chrono::steady_clock::time_point()> clock;  // monotonic
};

}  // namespace yunfan

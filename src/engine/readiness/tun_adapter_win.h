#pragma once

#include <cstdint>
#include <functional>
#include <optional>

struct _IP_ADAPTER_ADDRESSES_LH;
union _SOCKADDR_INET;

namespace yunfan {

// The interface index of the last adapter in the list named exactly "Yunfan" that is up; 0 when
// there is none.
std::uint32_t TunAdapterIndex(const _IP_ADAPTER_ADDRESSES_LH* adapters);

// Asks the system for the interface index of the best route to a destination; nothing when it
// cannot tell.
using BestRouteInterface = std::function<std::optional<std::uint32_t>(const _SOCKADDR_INET&)>;

// Whether "Yunfan" is among `adapters` and up, and the best route to 1.1.1.1 leaves through it.
bool TunRouteThroughAdapter(const _IP_ADAPTER_ADDRESSES_LH* adapters,
                            const BestRouteInterface& best_route_interface);

}  // namespace yunfan

/*
 * Checks that the system's best route to a fixed public address goes out through the TUN adapter.
 * TunRouteReady takes a snapshot of the adapters and passes it, with a route lookup, to
 * TunRouteThroughAdapter, which finds the adapter's index and compares the two. Because list and
 * lookup are both arguments, that decision makes no system call of its own.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// Included after winsock2.h, which must come before windows.h.
#include <iphlpapi.h>
#include <netioapi.h>

#include <cwchar>
#include <vector>

#include "engine/readiness/readiness_checks.h"
#include "engine/readiness/tun_adapter_win.h"

namespace yunfan {
namespace {

constexpr wchar_t kAdapterName[] = L"Yunfan";
constexpr ULONG kAdapterBufferSize = 16384;
constexpr ULONG kRouteDestination = 0x01010101;  // 1.1.1.1

// The adapter list for all families, asked twice at most: once more with the size the first
// answer reported. Empty on failure.
std::vector<IP_ADAPTER_ADDRESSES> ReadAdapters() {
  // Whole records, so the list's alignment holds.
  const auto records = [](ULONG bytes) { return bytes / sizeof(IP_ADAPTER_ADDRESSES) + 1; };
  std::vector<IP_ADAPTER_ADDRESSES> buffer(records(kAdapterBufferSize));
  ULONG size = kAdapterBufferSize;
  ULONG result = ::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, buffer.data(), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(records(size), IP_ADAPTER_ADDRESSES{});
    // Rounding up to whole records can make the buffer larger than the size reported, so the call
    // is told the real capacity.
    size = static_cast<ULONG>(buffer.size() * sizeof(IP_ADAPTER_ADDRESSES));
    result = ::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, buffer.data(), &size);
  }
  // A list that outgrew the second buffer also ends here, as an empty result.
  if (result != NO_ERROR) buffer.clear();
  // The records link to each other by pointers into this buffer. Returning the vector moves its
  // storage or builds it in place, so they stay valid; a copy would still point into the old one.
  return buffer;
}

}  // namespace

std::uint32_t TunAdapterIndex(const IP_ADAPTER_ADDRESSES* adapters) {
  std::uint32_t index = 0;
  for (const auto* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
    if (adapter->FriendlyName != nullptr && std::wcscmp(adapter->FriendlyName, kAdapterName) == 0 &&
        adapter->OperStatus == IfOperStatusUp) {
      // The loop runs on, so the last match wins if several adapters fit.
      index = adapter->IfIndex;
    }
  }
  return index;
}

bool TunRouteThroughAdapter(const IP_ADAPTER_ADDRESSES* adapters,
                            const BestRouteInterface& best_route_interface) {
  const std::uint32_t adapter = TunAdapterIndex(adapters);
  if (adapter == 0) return false;
  SOCKADDR_INET destination{};
  destination.Ipv4.sin_family = AF_INET;
  destination.Ipv4.sin_addr.s_addr = htonl(kRouteDestination);
  // A failed lookup gives an empty optional, which equals no index, so the result is false.
  return best_route_interface(destination) == adapter;
}

bool TunRouteReady() {
  const auto adapters = ReadAdapters();
  if (adapters.empty()) return false;
  return TunRouteThroughAdapter(
      adapters.data(), [](const SOCKADDR_INET& destination) -> std::optional<std::uint32_t> {
        MIB_IPFORWARD_ROW2 route{};
        SOCKADDR_INET source{};
        // No interface or source address is given, which leaves the choice of route to the system.
        if (::GetBestRoute2(nullptr, 0, nullptr, &destination, 0, &route, &source) != NO_ERROR) {
          return std::nullopt;
        }
        return route.InterfaceIndex;
      });
}

}  // namespace yunfan

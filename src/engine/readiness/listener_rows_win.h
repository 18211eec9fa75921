#pragma once

#include <cstdint>
#include <span>

struct _MIB_TCPROW_OWNER_PID;

namespace yunfan {

// Whether one of the listener rows (as the IPv4 TCP owner table gives them, in network order)
// belongs to `process_id` on 127.0.0.1:`port`.
bool ListenerRowsMatch(std::span<const _MIB_TCPROW_OWNER_PID> rows, std::uint32_t process_id,
                       std::uint32_t port);

}  // namespace yunfan

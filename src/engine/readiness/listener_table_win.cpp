#include <winsock2.h>
#include <ws2tcpip.h>
// Included after winsock2.h, which must come before windows.h.
#include <iphlpapi.h>

#include <vector>

#include "engine/readiness/listener_rows_win.h"
#include "engine/readiness/readiness_checks.h"

namespace yunfan {

bool ListenerRowsMatch(std::span<const MIB_TCPROW_OWNER_PID> rows, std::uint32_t process_id,
                       std::uint32_t port) {
  for (const auto& row : rows) {
    if (row.dwOwningPid == process_id && row.dwLocalAddr == htonl(INADDR_LOOPBACK) &&
        ntohs(static_cast<u_short>(row.dwLocalPort)) == port) {
      return true;
    }
  }
  return false;
}

bool ListenerOpen(std::uint32_t process_id, std::uint32_t port) {
  DWORD size = 0;
  if (::GetExtendedTcpTable(nullptr, &size, /*bOrder=*/FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER,
                            0) != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  // Whole table rows, so the table's alignment holds; zeroed as the table is read into it.
  std::vector<MIB_TCPROW_OWNER_PID> buffer(size / sizeof(MIB_TCPROW_OWNER_PID) + 1);
  size = static_cast<DWORD>(buffer.size() * sizeof(MIB_TCPROW_OWNER_PID));
  if (::GetExtendedTcpTable(buffer.data(), &size, /*bOrder=*/FALSE, AF_INET,
                            TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR) {
    return false;
  }
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  return ListenerRowsMatch(std::span(table->table, table->dwNumEntries), process_id, port);
}

}  // namespace yunfan

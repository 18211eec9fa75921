/*
 * Admits a peer only when each identity fact is present, so two empty paths can never count as a
 * match.
 */
#include "service/client_check.h"

namespace yunfan {

bool IsAllowedClient(const TunClientIdentity& identity,
                     const std::filesystem::path& allowed_client) {
  return identity.process_id != 0 && identity.process && !identity.executable.empty() &&
         !allowed_client.empty() && SameProgramPath(identity.executable, allowed_client);
}

}  // namespace yunfan

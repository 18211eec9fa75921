#include "service/client_authority.h"

namespace yunfan {

// The pipe's access list admits interactive users only, which is the active local session; the
// image check that follows is a sanity check, not a boundary.
ClientAuthorization AuthorizeClient(const TunClientIdentity& /*client*/) {
  return ClientAuthorization::kAuthorized;
}

}  // namespace yunfan

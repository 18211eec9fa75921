#pragma once

#include <cstddef>

namespace httplib {
class Server;
}  // namespace httplib

namespace yunfan::devserver {

struct Context;

// Request bodies beyond this are refused with 413 before they are read whole.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// Mounts the account service ("/api/v1/…"), the web host ("/" and the release manifest) and the
// development endpoints ("/dev/…": mailed codes, payment, redeem codes, the announced release and
// the clock) on `server`. Every failure answers the error envelope {"code", "message"}; success
// answers {"data": …} or an empty 204. `context` must outlive the server.
void MountRoutes(httplib::Server& server, Context& context);

}  // namespace yunfan::devserver

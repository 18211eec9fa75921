/*
 * Runs one request and reply over a fresh connection and folds each failure into a made-up reply:
 * a failed open keeps its own error, a failed write or read gives 1460, an invalid reply 13.
 */
#include "engine/tun_pipe/tun_transact.h"

#include "engine/tun_pipe/tun_transport.h"

namespace yunfan {

TunReply TunTransact(const std::string& endpoint, const TunRequest& request,
                     std::chrono::milliseconds timeout, TunServerTrust trust) {
  auto opened = TunServiceConnection::Open(endpoint, trust);
  if (!opened.connection) return MakeTunFailureReply(opened.error);
  TunReply reply;
  InitTunReply(reply);
  if (!opened.connection->WriteRequest(request, timeout) ||
      !opened.connection->ReadReply(reply, timeout)) {
    return MakeTunFailureReply(kTunErrorTimeout);
  }
  if (!TunReplyValid(reply)) return MakeTunFailureReply(kTunErrorInvalidData);
  return reply;
}

}  // namespace yunfan

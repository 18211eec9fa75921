/*
 * Linux side of the test endpoint: a socket path inside `directory_`, which is built before
 * `name_`.
 */
#include "tun_test_endpoint.h"

namespace yunfan::testing {

TestTunEndpoint::TestTunEndpoint() : name_((directory_.path() / "run" / "tun.sock").string()) {}

std::filesystem::path ThisExecutable() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

}  // namespace yunfan::testing

#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}  // namespace httplib

namespace yunfan::devserver {

// The files of the loopback exit-probe host, in PEM.
struct ProbeCertificates {
  // The development authority to trust (the engine's extra CA file).
  std::filesystem::path authority;
  // The server certificate for localhost, 127.0.0.1 and ::1, followed by the authority.
  std::filesystem::path chain;
  // The server's private key, readable by its owner only.
  std::filesystem::path private_key;
};

// Returns the probe files in `folder`, creating them on first use. The authority's own key is
// discarded once it has signed the server certificate, so the trusted authority can vouch for
// nothing else. Raises std::runtime_error when OpenSSL or the file system fails.
ProbeCertificates EnsureProbeCertificates(const std::filesystem::path& folder);

// An HTTPS server answering "GET /generate_204" with 204 and nothing else, so the engine's
// exit probe can succeed without the internet.
class ProbeServer {
 public:
  // Raises std::runtime_error when the certificate files cannot be loaded.
  explicit ProbeServer(const ProbeCertificates& certificates);
  ~ProbeServer();
  ProbeServer(const ProbeServer&) = delete;
  ProbeServer& operator=(const ProbeServer&) = delete;

  // Binds `host`:`port` (0 picks a free port); returns the port, or -1 when binding failed.
  int Bind(const std::string& host, int port);
  void ServeInBackground();
  void Stop();

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
};

}  // namespace yunfan::devserver

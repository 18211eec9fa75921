/*
 * Answers /generate_204 over HTTPS with an empty 204, using certificates it makes itself.
 * EnsureProbeCertificates creates an authority and a localhost certificate signed by it, and later
 * runs reuse the files while all three exist. ProbeServer loads the chain and key in its
 * constructor; Bind must then come before ServeInBackground, which runs the accept loop on its own
 * thread until Stop or the destructor ends it. Failed OpenSSL steps surface as exceptions, with
 * keys and certificates freed by their owning pointers.
 */
#include "probe_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "crypto.h"

namespace yunfan::devserver {

namespace {

constexpr long kValiditySeconds = 3650L * 24 * 3600;
// Clients match the host against this list, so a probe reached by another name or address fails
// their certificate check.
constexpr char kSubjectNames[] = "DNS:localhost,IP:127.0.0.1,IP:::1";

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL failed to ") + what);
}

Key NewKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
  Check(key != nullptr, "make a key");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context gives the extension code both certificates: "hash" reads the subject's key and
  // "keyid" the issuer's identifier.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "make a certificate extension");
  // X509_add_ext stores a copy, so the extension is freed here whatever the result, and before
  // Check can throw.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  Check(added, "add a certificate extension");
}

// A certificate for `key` named `common_name`, signed by `issuer` with `issuer_key` (itself
// when `issuer` is null).
Certificate NewCertificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                           EVP_PKEY* issuer_key) {
  Certificate certificate(X509_new(), &X509_free);
  Check(certificate != nullptr, "make a certificate");
  X509* cert = certificate.get();
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  Check(X509_set_version(cert, 2) == 1, "set the version");
  // Sixteen random bytes stay within the 20-byte limit for serials and keep certificates of one
  // issuer distinct.
  const std::string serial = RandomBytes(16);
  Number number(BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.data()),
                          static_cast<int>(serial.size()), nullptr),
                &BN_free);
  Check(number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) != nullptr,
        "set the serial number");
  // Starts an hour in the past so that a client whose clock runs slightly behind still accepts it.
  Check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert), kValiditySeconds) != nullptr,
        "set the validity");
  Check(X509_set_pubkey(cert, key) == 1, "set the public key");
  X509_NAME* name = X509_get_subject_name(cert);
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                   0) == 1,
        "set the name");
  X509* signer = issuer != nullptr ? issuer : cert;
  // The subject must be set by now, since a self-signed certificate copies its own name here.
  Check(X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1, "set the issuer");
  // Needs the public key set above, which it hashes. The authority gets one too, because the
  // server certificate's "keyid:always" copies it from there.
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    // A path length of 0 lets the authority sign server certificates but no further authorities.
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, signer, NID_subject_alt_name, kSubjectNames);
  }
  // Comes last because the signature covers everything set before it. Success returns the
  // signature's size, hence the test for more than zero.
  Check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "sign the certificate");
  return certificate;
}

// Writes through `write` into a new owner-only file beside `target`, then moves it over.
template <typename Write>
void WriteFile(const std::filesystem::path& target, Write write) {
  const std::filesystem::path temporary = target.string() + ".tmp";
  // A leftover from an interrupted run would make the exclusive create below fail.
  std::filesystem::remove(temporary);
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) throw std::runtime_error("cannot create " + temporary.string());
  // From here on the stream owns the descriptor, so it is closed by hand only when this call
  // fails.
  FILE* file = ::fdopen(descriptor, "w");
  if (file == nullptr) {
    ::close(descriptor);
    throw std::runtime_error("cannot open " + temporary.string());
  }
  const bool written = write(file);
  // fclose stands first so the file is closed even after a failed write; its own result reveals
  // buffered data that could not be stored.
  if (std::fclose(file) != 0 || !written) {
    throw std::runtime_error("cannot write " + temporary.string());
  }
  // Both names are in one folder, so the rename swaps the file in whole and no reader sees half of
  // it.
  std::filesystem::rename(temporary, target);
}

}  // namespace

ProbeCertificates EnsureProbeCertificates(const std::filesystem::path& folder) {
  const ProbeCertificates files{folder / "probe-ca.pem", folder / "probe-server.pem",
                                folder / "probe-server-key.pem"};
  // One missing file means all three are made anew, and clients must then trust the new authority.
  if (std::filesystem::exists(files.authority) && std::filesystem::exists(files.chain) &&
      std::filesystem::exists(files.private_key)) {
    return files;
  }
  std::filesystem::create_directories(folder);
  // This key is never written to disk, so the authority can sign nothing more once this function
  // returns.
  const Key authority_key = NewKey();
  const Certificate authority = NewCertificate(authority_key.get(), "yunfan-dev probe authority",
                                               nullptr, authority_key.get());
  const Key server_key = NewKey();
  const Certificate server =
      NewCertificate(server_key.get(), "localhost", authority.get(), authority_key.get());

  // The key first and the authority last: a half-made set is never taken as complete, since
  // every file is checked above.
  WriteFile(files.private_key, [&](FILE* file) {
    return PEM_write_PrivateKey(file, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  // The server's own certificate must come first in a chain file, followed by its issuer.
  WriteFile(files.chain, [&](FILE* file) {
    return PEM_write_X509(file, server.get()) == 1 && PEM_write_X509(file, authority.get()) == 1;
  });
  WriteFile(files.authority,
            [&](FILE* file) { return PEM_write_X509(file, authority.get()) == 1; });
  return files;
}

ProbeServer::ProbeServer(const ProbeCertificates& certificates)
    : server_(std::make_unique<httplib::SSLServer>(certificates.chain.c_str(),
                                                   certificates.private_key.c_str())) {
  // The library reports unusable certificate files through this flag, not by throwing.
  if (!server_->is_valid()) throw std::runtime_error("cannot load the probe certificates");
  server_->Get("/generate_204",
               [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
}

ProbeServer::~ProbeServer() {
  Stop();
}

// Returns the bound port, which for port 0 is one the system picks, or -1 on failure.
int ProbeServer::Bind(const std::string& host, int port) {
  if (port == 0) return server_->bind_to_any_port(host);
  return server_->bind_to_port(host, port) ? port : -1;
}

void ProbeServer::ServeInBackground() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the loop runs would be lost and the join would never return.
  for (int waited = 0; !server_->is_running() && waited < 500; ++waited) {
    // Waits at most 500 * 10 ms, about 5 seconds, and then returns even if the loop is not
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ProbeServer::Stop() {
  // Must precede the join, which waits for the loop to end. A second call finds no joinable
  // thread, so the destructor may follow an explicit Stop.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace yunfan::devserver

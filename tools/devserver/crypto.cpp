/*
 * Wraps OpenSSL for the service's secrets: random tokens and codes, their lookup hashes, password
 * records and X25519 public keys. Binary data travels in std::string and becomes text through Hex
 * or Base64Url. NewToken and RandomText draw on RandomBytes, while HashPassword and VerifyPassword
 * share Pbkdf2, so a password and its record go through the same derivation.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace yunfan::devserver {

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kPasswordHashBytes = 32;

// The output length is set by `out.size()`, so kPasswordHashBytes alone decides how long new
// hashes are.
std::string Pbkdf2(std::string_view password, std::string_view salt, int iterations) {
  std::string out(kPasswordHashBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

// Reads two digits per byte, so "0aff" becomes the bytes 10 and 255. A leftover single digit is
// dropped, and a pair that does not start with a hex digit makes stoi throw.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return bytes;
}

std::string Base64Url(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes. For 32 bytes that is 4 * 11 + 1 = 45; the returned length is 44, and
  // removing one '=' leaves 43.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte of 0x80 or above would otherwise give a
    // negative index.
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

std::string NewToken(std::string_view prefix) {
  return std::string(prefix) + Base64Url(RandomBytes(kTokenBytes));
}

// `alphabet` must hold 1 to 256 characters: an empty one divides by zero, and with a longer one
// `limit` becomes 0 and the loop never ends. A `length` of zero or less gives an empty string.
std::string RandomText(std::string_view alphabet, int length) {
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - 256 % alphabet.size();
  std::string out;
  while (static_cast<int>(out.size()) < length) {
    for (const char c : RandomBytes(static_cast<std::size_t>(length))) {
      const unsigned value = static_cast<unsigned char>(c);
      // With ten digits `limit` is 250, so bytes 250 to 255 are skipped; keeping them would make 0
      // to 5 more likely than 6 to 9. Skipped bytes leave `out` short, and the outer loop draws
      // another batch.
      if (value < limit && static_cast<int>(out.size()) < length) {
        out.push_back(alphabet[value % alphabet.size()]);
      }
    }
  }
  return out;
}

std::string RandomDigits(int digits) {
  return RandomText("0123456789", digits);
}

// Unsalted on purpose of lookup: the same token gives the same 64 characters, so a query can find
// its row by equality.
std::string TokenHash(std::string_view token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  return Hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string HashPassword(std::string_view password, int iterations) {
  // A new salt each time means equal passwords get different records.
  const std::string salt = RandomBytes(kSaltBytes);
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + Hex(salt) + "$" +
         Hex(Pbkdf2(password, salt, iterations));
}

bool VerifyPassword(std::string_view password, const std::string& record) {
  const std::size_t first = record.find('$');
  const std::size_t second = record.find('$', first + 1);
  const std::size_t third = record.find('$', second + 1);
  if (third == std::string::npos || record.substr(0, first) != "pbkdf2-sha256") return false;
  // The count comes from the record, so records made with another number of rounds still verify.
  const int iterations = std::stoi(record.substr(first + 1, second - first - 1));
  const std::string salt = FromHex(record.substr(second + 1, third - second - 1));
  const std::string expected = FromHex(record.substr(third + 1));
  const std::string actual = Pbkdf2(password, salt, iterations);
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // buffers.
  return actual.size() == expected.size() &&
         CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

std::string NewX25519PublicKey() {
  // The unique_ptr frees the whole key on return or throw, so the private half is discarded and
  // only the public half leaves.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("X25519 key generation failed");
  unsigned char public_key[32];
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t length = sizeof public_key;
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key, &length) != 1 || length != 32) {
    throw std::runtime_error("X25519 public key unavailable");
  }
  return Base64Url(std::string_view(reinterpret_cast<const char*>(public_key), length));
}

}  // namespace yunfan::devserver

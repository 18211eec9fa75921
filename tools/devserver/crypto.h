#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yunfan::devserver {

// `count` bytes from OpenSSL's generator; raises std::runtime_error if it fails.
std::string RandomBytes(std::size_t count);

// Unpadded URL-safe Base64.
std::string Base64Url(std::string_view bytes);
std::string Hex(std::string_view bytes);

// A bearer secret: `prefix` followed by 32 random bytes in unpadded URL-safe Base64.
std::string NewToken(std::string_view prefix);
// `digits` random decimal digits, uniformly drawn.
std::string RandomDigits(int digits);
// `length` characters drawn uniformly from `alphabet`.
std::string RandomText(std::string_view alphabet, int length);

// Hex SHA-256: how tokens and codes are kept, so a copy of the database grants nothing.
std::string TokenHash(std::string_view token);

// A self-describing PBKDF2-HMAC-SHA256 record "pbkdf2-sha256$iterations$salt$hash".
std::string HashPassword(std::string_view password, int iterations);
// True when `password` matches `record` (compared in constant time).
bool VerifyPassword(std::string_view password, const std::string& record);

// A fresh X25519 key pair's public half in unpadded URL-safe Base64 (43 characters), as a
// Reality server publishes it.
std::string NewX25519PublicKey();

}  // namespace yunfan::devserver

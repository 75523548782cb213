#pragma once

// Cryptographic primitives of the older database format, in which the sensitive columns of a
// plain SQLite file were encrypted value by value. This program never writes that format; it only
// reads it to convert such a file. Every primitive is a thin, checked wrapper around OpenSSL's
// libcrypto, so that the rules of the format (which key, which associated data, which nonce
// layout) live in the security service and the primitives can be checked against published
// vectors on their own.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "errors.h"

namespace lorvan::legacy_crypto {

// The tag that starts every encrypted value ("lorvan:v1:", letter case included).
inline constexpr QStringView ENCRYPTED_VALUE_PREFIX = u"lorvan:v1:";
// Associated data of every value's AES-GCM authentication and first part of the verifier message.
inline constexpr QByteArrayView ASSOCIATED_DATA = "lorvan-v1";
// Second part of the verifier message; used nowhere else.
inline constexpr QByteArrayView VERIFIER_LABEL = "password-verifier1";

inline constexpr std::size_t KEY_MATERIAL_SIZE = 64;
inline constexpr std::size_t VALUE_KEY_SIZE = 32;
inline constexpr std::size_t DIGEST_SIZE = 32;
inline constexpr std::size_t NONCE_SIZE = 12;
inline constexpr std::size_t TAG_SIZE = 16;

static_assert(ASSOCIATED_DATA.size() == 9);
static_assert(VERIFIER_LABEL.size() == 18);

// The base64url decoder's own complaint; the callers wrap it into the user's sentence.
class DecodeError : public InvalidArgument {
public:
    using InvalidArgument::InvalidArgument;
};

// The AES-GCM tag did not match: wrong key, changed bytes or a truncated value.
class AuthenticationError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

// PBKDF2 (RFC 8018) with HMAC-SHA256, writing out_size bytes to out. An iteration count below 1 is
// refused with InvalidArgument; libcrypto failures raise RuntimeError. Every call is counted (see
// derivation_count), because converting a file must derive its key once, never once per value.
void pbkdf2_hmac_sha256(QByteArrayView password, QByteArrayView salt, long long iterations,
                        unsigned char* out, std::size_t out_size);

// Number of PBKDF2 derivations this process has run.
std::uint64_t derivation_count() noexcept;

// HMAC-SHA256 (RFC 2104) of data under key, written to the 32 bytes at out.
void hmac_sha256(QByteArrayView key, QByteArrayView data, unsigned char* out);

// Equality of two byte strings whose running time does not depend on where they first differ;
// strings of different lengths are never equal.
bool constant_time_equal(QByteArrayView a, QByteArrayView b) noexcept;

// AES-256-GCM decryption (NIST SP 800-38D) with a 96-bit nonce and a 128-bit tag. Raises
// AuthenticationError when the tag does not authenticate the ciphertext and associated data.
QByteArray aes256_gcm_decrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                              QByteArrayView tag, QByteArrayView associated_data);

// Base64url (RFC 4648 section 5, "+" and "/" accepted too). Characters outside the alphabet other
// than "=" are skipped; a last group of two or three data characters needs its "==" or "=";
// nothing but skipped characters may follow the padding. Non-ASCII text and malformed input
// raise DecodeError.
QByteArray base64url_decode(QStringView text);

}  // namespace lorvan::legacy_crypto

/*
 * Wraps libcrypto for PBKDF2-HMAC-SHA256 key derivation, HMAC-SHA256, byte comparison, AES-256-GCM
 * decryption and a tolerant base64 decoder. Each function checks sizes first and turns libcrypto
 * failures into the program's exceptions, zeroing its output buffer before it throws. Lengths that
 * libcrypto takes as int pass through checked_int. A process-wide atomic counter records how many
 * derivations were started.
 */
#include "legacy_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <atomic>
#include <climits>
#include <memory>

namespace lorvan::legacy_crypto {

namespace {

// Counts derivation requests that pass the iteration checks, whether or not libcrypto then
// succeeds; relaxed ordering is enough because only the count itself is ever read.
std::atomic<std::uint64_t> derivations{0};

// Lets unique_ptr free the cipher context on every exit from aes256_gcm_decrypt, the throws
// included.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytes(QByteArrayView view) {
    // libcrypto rejects a null pointer even for zero lengths in some calls.
    static const unsigned char empty = 0;
    return view.empty() ? &empty : reinterpret_cast<const unsigned char*>(view.data());
}

// A size above INT_MAX raises InvalidArgument instead of wrapping in the cast to int.
int checked_int(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw InvalidArgument(std::string("The input is too large for the cipher."));
    }
    return static_cast<int>(size);
}

// Value of a base64 character, or -1 for a character that is skipped.
int alphabet_value(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return c - u'A';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 26;
    }
    if (c >= u'0' && c <= u'9') {
        return c - u'0' + 52;
    }
    // Both the URL-safe and the standard characters map to 62 and 63, so text in either alphabet
    // decodes.
    if (c == u'-' || c == u'+') {
        return 62;
    }
    if (c == u'_' || c == u'/') {
        return 63;
    }
    return -1;
}

}  // namespace

void pbkdf2_hmac_sha256(QByteArrayView password, QByteArrayView salt, long long iterations,
                        unsigned char* out, std::size_t out_size) {
    // The upper bound is needed because libcrypto takes the count as int; both checks run before
    // the counter is touched.
    if (iterations < 1) {
        throw InvalidArgument(std::string("The iteration count must be at least 1."));
    }
    if (iterations > INT_MAX) {
        throw InvalidArgument(std::string("The iteration count is too large."));
    }
    derivations.fetch_add(1, std::memory_order_relaxed);
    const int ok = PKCS5_PBKDF2_HMAC(password.data(), checked_int(password.size()), bytes(salt),
                                     checked_int(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                                     checked_int(out_size), out);
    if (ok != 1) {
        // Zeroes whatever libcrypto may have written, so a failed call leaves no partial key in
        // the caller's buffer.
        OPENSSL_cleanse(out, out_size);
        throw RuntimeError(std::string("The key derivation failed."));
    }
}

std::uint64_t derivation_count() noexcept { return derivations.load(std::memory_order_relaxed); }

// out must hold DIGEST_SIZE bytes. The data length goes in as size_t and needs no int check, but
// the key length does.
void hmac_sha256(QByteArrayView key, QByteArrayView data, unsigned char* out) {
    unsigned int length = 0;
    // A null return and any length other than DIGEST_SIZE both count as failure.
    if (HMAC(EVP_sha256(), bytes(key), checked_int(key.size()), bytes(data),
             static_cast<std::size_t>(data.size()), out, &length) == nullptr ||
        length != DIGEST_SIZE) {
        OPENSSL_cleanse(out, DIGEST_SIZE);
        throw RuntimeError(std::string("The message authentication code could not be computed."));
    }
}

bool constant_time_equal(QByteArrayView a, QByteArrayView b) noexcept {
    // The lengths are compared openly; only the byte comparison takes the same time wherever the
    // inputs differ. Two empty views are equal without calling CRYPTO_memcmp.
    if (a.size() != b.size()) {
        return false;
    }
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size())) == 0;
}

QByteArray aes256_gcm_decrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                              QByteArrayView tag, QByteArrayView associated_data) {
    if (static_cast<std::size_t>(key.size()) != VALUE_KEY_SIZE ||
        static_cast<std::size_t>(nonce.size()) != NONCE_SIZE ||
        static_cast<std::size_t>(tag.size()) != TAG_SIZE) {
        throw InvalidArgument(std::string("The key, nonce or tag has the wrong length."));
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        throw RuntimeError(std::string("The cipher context could not be created."));
    }
    // GCM adds no padding, so the plaintext is exactly as long as the ciphertext.
    QByteArray plain(ciphertext.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int length = 0;
    // The order is required: choose the cipher, set the nonce length, load the key and nonce, feed
    // associated data with a null output, then the ciphertext, and set the expected tag before the
    // final check.
    const bool set_up =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_SIZE), nullptr) ==
            1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        (associated_data.empty() || EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(associated_data),
                                                      checked_int(associated_data.size())) == 1) &&
        (ciphertext.empty() || EVP_DecryptUpdate(context.get(), out, &length, bytes(ciphertext),
                                                 checked_int(ciphertext.size())) == 1) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE),
                            const_cast<unsigned char*>(bytes(tag))) == 1;
    if (!set_up) {
        OPENSSL_cleanse(plain.data(), static_cast<std::size_t>(plain.size()));
        throw RuntimeError(std::string("The cipher could not be set up."));
    }
    int final_length = 0;
    // With an empty ciphertext, length still holds the count from the associated-data update, so
    // the offset is forced to 0.
    if (EVP_DecryptFinal_ex(context.get(), out + (ciphertext.empty() ? 0 : length), &final_length) != 1) {
        // Nothing decrypted may leave this function when the tag does not match.
        OPENSSL_cleanse(plain.data(), static_cast<std::size_t>(plain.size()));
        throw AuthenticationError(std::string("The authentication tag does not match."));
    }
    return plain;
}

QByteArray base64url_decode(QStringView text) {
    QByteArray result;
    result.reserve(text.size() * 3 / 4 + 3);
    std::array<int, 4> group{};
    int filled = 0;
    int padding = 0;        // "=" seen after the data of the last group
    bool complete = false;  // the padding of the last group is complete
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c > 0x7F) {
            throw DecodeError(std::string("Only ASCII characters are allowed."));
        }
        if (c == u'=') {
            // "=" may only follow at least two data characters of a group. An "=" after the group
            // reaches four characters, or after a full group, raises.
            if (complete || filled < 2) {
                throw DecodeError(std::string("Misplaced padding."));
            }
            ++padding;
            if (filled + padding == 4) {
                complete = true;
            }
            continue;
        }
        const int value = alphabet_value(c);
        if (value < 0) {
            continue;
        }
        // Once padding has started, only skipped characters may follow.
        if (padding > 0 || complete) {
            throw DecodeError(std::string("Data after the padding."));
        }
        group[static_cast<std::size_t>(filled++)] = value;
        if (filled == 4) {
            const unsigned bits = (static_cast<unsigned>(group[0]) << 18) |
                                  (static_cast<unsigned>(group[1]) << 12) |
                                  (static_cast<unsigned>(group[2]) << 6) | static_cast<unsigned>(group[3]);
            result.append(static_cast<char>((bits >> 16) & 0xFF));
            result.append(static_cast<char>((bits >> 8) & 0xFF));
            result.append(static_cast<char>(bits & 0xFF));
            filled = 0;
        }
    }
    if (filled == 0) {
        return result;
    }
    if (filled == 1) {
        throw DecodeError(std::string("A single data character is left over."));
    }
    // An unpadded partial group is rejected: two data characters need "==" and three need "=".
    if (!complete) {
        throw DecodeError(std::string("Incorrect padding."));
    }
    // For example, "QQ==" leaves two values of 16. bits is then 0x410000, and the single byte 0x41
    // is appended.
    const unsigned bits = (static_cast<unsigned>(group[0]) << 18) | (static_cast<unsigned>(group[1]) << 12) |
                          (filled == 3 ? static_cast<unsigned>(group[2]) << 6 : 0U);
    result.append(static_cast<char>((bits >> 16) & 0xFF));
    if (filled == 3) {
        result.append(static_cast<char>((bits >> 8) & 0xFF));
    }
    return result;
}

}  // namespace lorvan::legacy_crypto

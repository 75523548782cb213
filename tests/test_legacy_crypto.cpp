// The primitives of the older value format, checked against published vectors, and the
// format's own base64url decoder.

#include <gtest/gtest.h>

#include <array>

#include "legacy_crypto.h"

namespace lorvan {
namespace {

namespace lc = legacy_crypto;

// Decodes a hex literal into bytes so that test vectors can be written as text.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// Copies a fixed output buffer into a QByteArray so that it can be compared as hex.
template <std::size_t N>
QByteArray to_bytes(const std::array<unsigned char, N>& buffer) {
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(N));
}

TEST(LegacyCrypto, HmacSha256MatchesRfc4231) {
    struct Case {
        const char* name;
        QByteArray key;
        QByteArray data;
        const char* digest;
    };
    const Case cases[] = {
        {"test case 1", QByteArray(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"test case 2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    };
    for (const Case& c : cases) {
        // Zero-filled so that any byte the function fails to write shows up in the comparison.
        std::array<unsigned char, lc::DIGEST_SIZE> out{};
        lc::hmac_sha256(c.key, c.data, out.data());
        // toHex gives lower case, so the expected digests are written in lower case.
        EXPECT_EQ(to_bytes(out).toHex(), QByteArray(c.digest)) << c.name;
    }
}

TEST(LegacyCrypto, Pbkdf2HmacSha256MatchesPublishedVectors) {
    // The two 64-byte PBKDF2-HMAC-SHA256 vectors of RFC 7914, section 11.
    struct Case {
        QByteArray password;
        QByteArray salt;
        int iterations;
        const char* key;
    };
    const Case cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const Case& c : cases) {
        // The output length comes from KEY_MATERIAL_SIZE while each expected key is 128 hex
        // digits, so the test also requires that constant to be 64 bytes.
        std::array<unsigned char, lc::KEY_MATERIAL_SIZE> out{};
        lc::pbkdf2_hmac_sha256(c.password, c.salt, c.iterations, out.data(), out.size());
        EXPECT_EQ(to_bytes(out).toHex(), QByteArray(c.key)) << c.iterations;
    }
}

TEST(LegacyCrypto, Pbkdf2RefusesIterationCountsBelowOne) {
    std::array<unsigned char, lc::KEY_MATERIAL_SIZE> out{};
    // Both a zero and a negative count raise InvalidArgument.
    for (const long long iterations : {0LL, -5LL}) {
        EXPECT_THROW(lc::pbkdf2_hmac_sha256("pw", "salt", iterations, out.data(), out.size()),
                     InvalidArgument);
    }
}

TEST(LegacyCrypto, Pbkdf2CountsEveryDerivation) {
    std::array<unsigned char, lc::KEY_MATERIAL_SIZE> out{};
    // Comparing the difference, not the absolute count, keeps the check independent of derivations
    // made earlier in the run; two calls must add exactly 2.
    const auto before = lc::derivation_count();
    lc::pbkdf2_hmac_sha256("pw", "salt", 1, out.data(), out.size());
    lc::pbkdf2_hmac_sha256("pw", "salt", 1, out.data(), out.size());
    EXPECT_EQ(lc::derivation_count() - before, 2U);
}

// Test case 16 of McGrew and Viega's GCM test vectors, as published by NIST:
// AES-256, 96-bit IV, 60 bytes of plain text, 20 bytes of associated data.
struct GcmVector {
    // Default member initializers give each GcmVector a fresh copy of the vector, so a test can
    // change one field without affecting the next case.
    QByteArray key = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    QByteArray iv = hex("cafebabefacedbaddecaf888");
    QByteArray plain =
        hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
            "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    QByteArray aad = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    QByteArray cipher =
        hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
            "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662");
    QByteArray tag = hex("76fc6ece0f4e1768cddf8853bb2d551b");
};

TEST(LegacyCrypto, Aes256GcmDecryptsPublishedVector) {
    const GcmVector v;
    // The arguments go key, IV, cipher text, tag, associated data, and the result is compared as
    // hex.
    EXPECT_EQ(lc::aes256_gcm_decrypt(v.key, v.iv, v.cipher, v.tag, v.aad).toHex(), v.plain.toHex());
}

TEST(LegacyCrypto, Aes256GcmRefusesAnyChangedInput) {
    struct Case {
        const char* name;
        int field;  // 0 key, 1 iv, 2 cipher, 3 tag, 4 aad
    };
    const Case cases[] = {{"key", 0}, {"nonce", 1}, {"cipher text", 2}, {"tag", 3}, {"associated data", 4}};
    for (const Case& c : cases) {
        GcmVector v;
        // A fresh vector for each case means exactly one field differs from the valid set.
        // Flipping the lowest bit of its first byte is the smallest change, and each such change
        // must raise AuthenticationError rather than return other bytes.
        QByteArray* fields[] = {&v.key, &v.iv, &v.cipher, &v.tag, &v.aad};
        (*fields[c.field])[0] = static_cast<char>((*fields[c.field])[0] ^ 0x01);
        EXPECT_THROW(lc::aes256_gcm_decrypt(v.key, v.iv, v.cipher, v.tag, v.aad), lc::AuthenticationError)
            << c.name;
    }
}

TEST(LegacyCrypto, ConstantTimeEqualNeedsSameLengthAndBytes) {
    EXPECT_TRUE(lc::constant_time_equal("abc", "abc"));
    // Two empty inputs compare equal, and a difference in length alone gives false.
    EXPECT_TRUE(lc::constant_time_equal("", ""));
    EXPECT_FALSE(lc::constant_time_equal("abc", "abd"));
    EXPECT_FALSE(lc::constant_time_equal("abc", "abcd"));
}

TEST(LegacyCrypto, Base64UrlDecoderAcceptsTheFormsOfTheFormat) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    // Whitespace and ASCII punctuation outside the alphabets are skipped anywhere, even inside and
    // after the padding. "-_" and "+/" decode to the same values, so both alphabets are read.
    const Case cases[] = {
        {"", ""},
        {" \n\t", ""},
        {"Zm9vYmFy", "foobar"},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v\nYmFy", "foobar"},  // line break inside is skipped
        {"Zm9v.Ym!Fy", "foobar"},  // punctuation is skipped
        {"Zg= =", "f"},            // skipped characters inside the padding
        {"Zg==\n", "f"},           // and after it
        {"-_-_", hex("fbffbf")},   // URL-safe alphabet
        {"+/+/", hex("fbffbf")},   // standard alphabet, same values
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lc::base64url_decode(c.text).toHex(), c.bytes.toHex()) << c.text.toStdString();
    }
}

TEST(LegacyCrypto, Base64UrlDecoderRefusesMalformedText) {
    // The last group must be padded to four characters, and padding must close exactly one group
    // that has data before it. Only skipped characters may follow the padding, and a non-ASCII
    // character is refused rather than skipped.
    const QString cases[] = {
        "Zg",                                // last group without its padding
        "Zm8",                               // same, three data characters
        "Zm9vY",                             // one data character left over
        "Zg=",                               // incomplete padding
        "=Zg=",                              // padding before any data
        "Zg==Zg==",                          // data after a complete padding
        "Zg===",                             // padding beyond its group
        QString::fromUtf8("Zm9v\u00e9mFy"),  // non-ASCII
    };
    for (const QString& text : cases) {
        EXPECT_THROW(lc::base64url_decode(text), lc::DecodeError) << text.toStdString();
    }
}

}  // namespace
}  // namespace lorvan

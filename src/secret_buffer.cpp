/*
 * Implements the wiping byte buffer: every allocation is zeroed with OPENSSL_cleanse and reported
 * to the optional observer before it is freed, and moves transfer the pointer, leaving the source
 * empty.
 */
#include "secret_buffer.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace lorvan {

namespace {
// One process-wide observer, created on first use; an empty function means no observer is
// installed.
SecretBuffer::ReleaseObserver& release_observer() {
    static SecretBuffer::ReleaseObserver observer;
    return observer;
}
}  // namespace

SecretBuffer::SecretBuffer(QByteArrayView bytes) { append(bytes); }

SecretBuffer SecretBuffer::from_utf8(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecretBuffer buffer(utf8);
    wipe_bytes(utf8);
    return buffer;
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    // A self-move would otherwise release the very allocation it is about to take.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecretBuffer::~SecretBuffer() { release(); }

void SecretBuffer::zero() noexcept {
    if (data_ != nullptr && size_ > 0) {
        OPENSSL_cleanse(data_, size_);
    }
}

void SecretBuffer::wipe() noexcept { release(); }

void SecretBuffer::release() noexcept {
    if (data_ == nullptr) {
        return;
    }
    zero();
    if (const auto& observer = release_observer()) {
        try {
            observer(QByteArrayView(data_, static_cast<qsizetype>(size_)));
        } catch (...) {
            // An observer must never keep a secret alive.
        }
    }
    delete[] data_;
    // Nulling the pointer makes a second release, such as the destructor after wipe(), a no-op.
    data_ = nullptr;
    size_ = 0;
}

void SecretBuffer::append(QByteArrayView bytes) {
    // An empty append allocates nothing, so an empty buffer keeps a null pointer.
    if (bytes.isEmpty()) {
        return;
    }
    const std::size_t added = static_cast<std::size_t>(bytes.size());
    // One spare byte keeps the content NUL-terminated for C interfaces.
    char* grown = new char[size_ + added + 1];
    if (size_ > 0) {
        std::memcpy(grown, data_, size_);
    }
    std::memcpy(grown + size_, bytes.data(), added);
    grown[size_ + added] = '\0';
    const std::size_t new_size = size_ + added;
    // The old allocation is released only after the new one holds its copy, so a throwing new[]
    // leaves the buffer unchanged.
    release();
    data_ = grown;
    size_ = new_size;
}

QString SecretBuffer::to_qstring() const { return QString::fromUtf8(data_, static_cast<qsizetype>(size_)); }

SecretBuffer::ReleaseObserver SecretBuffer::set_release_observer(ReleaseObserver observer) {
    return std::exchange(release_observer(), std::move(observer));
}

void wipe_bytes(QByteArray& bytes) noexcept {
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        // A shared array cannot be wiped without touching the other owners;
        // callers only hand in arrays they built themselves.
        return;
    }
    // A null or empty array has nothing to overwrite.
    if (!bytes.isEmpty()) {
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
}

}  // namespace lorvan

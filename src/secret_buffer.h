#pragma once
// A byte buffer for secrets (passwords, key statements).
//
// The bytes are overwritten with zeros through OPENSSL_cleanse, which the
// compiler may not drop as a dead store, before the memory is released: on
// wipe(), on assignment, on destruction and so on every path out, errors
// included. The buffer cannot be copied, so no unwiped copy can appear behind
// the owner's back; moving hands the allocation over without copying it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <functional>

namespace lorvan {

class SecretBuffer {
public:
    SecretBuffer() noexcept = default;
    // Copies `bytes`; the caller wipes its own copy.
    explicit SecretBuffer(QByteArrayView bytes);
    // The UTF-8 encoding of `text`; the intermediate encoding is wiped.
    static SecretBuffer from_utf8(const QString& text);

    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    ~SecretBuffer();

    // Overwrites every byte with zero and releases the memory; size() is 0 after.
    void wipe() noexcept;
    // Overwrites every byte with zero in place, keeping the size.
    void zero() noexcept;

    // Appends bytes; a growing buffer wipes its old allocation.
    void append(QByteArrayView bytes);

    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    QByteArrayView view() const noexcept { return {data_, static_cast<qsizetype>(size_)}; }
    // The bytes decoded as UTF-8, as a new text owned by the caller.
    QString to_qstring() const;

    // Called with the bytes of every allocation right before it is released
    // (after the wipe). Only tests install one, to prove that nothing is
    // released unwiped; returns the previous observer.
    using ReleaseObserver = std::function<void(QByteArrayView)>;
    static ReleaseObserver set_release_observer(ReleaseObserver observer);

private:
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Overwrites the bytes of `bytes` in place (it must not be shared).
void wipe_bytes(QByteArray& bytes) noexcept;

}  // namespace lorvan

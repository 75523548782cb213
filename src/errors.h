#pragma once
// Error families shared by the whole program.
//
// Every family root derives from std::exception only. The standard library
// throws std::invalid_argument and std::runtime_error itself, and their texts
// must never reach a user as if they were one of our sentences, so none of our
// families reuses them. what() is always the complete user-facing sentence in
// UTF-8; an error may carry the error that caused it.

#include <QString>
#include <exception>
#include <string>

namespace lorvan {

// Storage for message and cause, shared by the family roots. It is not an
// exception type itself, so no handler can catch "all our errors" through it.
class ErrorPayload {
public:
    ErrorPayload(std::string message, std::exception_ptr cause)
        : message_(std::move(message)), cause_(std::move(cause)) {}
    const std::string& message_utf8() const noexcept { return message_; }
    QString message() const { return QString::fromStdString(message_); }
    std::exception_ptr cause() const noexcept { return cause_; }

private:
    std::string message_;
    std::exception_ptr cause_;
};

#define LORVAN_ERROR_ROOT(Name)                                                                 \
    class Name : public std::exception, public ::lorvan::ErrorPayload {                        \
    public:                                                                                     \
        explicit Name(const QString& message, std::exception_ptr cause = nullptr)              \
            : ::lorvan::ErrorPayload(message.toStdString(), std::move(cause)) {}                \
        explicit Name(std::string message, std::exception_ptr cause = nullptr)                  \
            : ::lorvan::ErrorPayload(std::move(message), std::move(cause)) {}                   \
        explicit Name(const char* message, std::exception_ptr cause = nullptr)                  \
            : ::lorvan::ErrorPayload(std::string(message), std::move(cause)) {}                 \
        const char* what() const noexcept override { return message_utf8().c_str(); }           \
    }

#define LORVAN_ERROR_KIND(Name, Base) \
    class Name : public Base {        \
    public:                           \
        using Base::Base;             \
    }

// Bad input: a value the user or a file gave that the program refuses.
LORVAN_ERROR_ROOT(InvalidArgument);
// Bytes that are not valid UTF-8 where UTF-8 text is required.
LORVAN_ERROR_KIND(TextDecodingError, InvalidArgument);

// A state in which the operation cannot run.
LORVAN_ERROR_ROOT(RuntimeError);
// The store is locked and the operation needs it unlocked.
LORVAN_ERROR_KIND(DatabaseLockedError, RuntimeError);

// Operating-system failures, with the system's own text.
LORVAN_ERROR_ROOT(OsError);
LORVAN_ERROR_KIND(FileNotFoundError, OsError);
LORVAN_ERROR_KIND(FileExistsError, OsError);

// A CSV file that cannot be read as the import expects.
LORVAN_ERROR_ROOT(CsvFormatError);

// Builds the OsError kind that matches errno-style code `error` (ENOENT ->
// FileNotFoundError, EEXIST -> FileExistsError), with a text like
// "[Errno 2] No such file or directory: '/x'".
[[noreturn]] void throw_os_error(int error, const std::string& path = {},
                                 const std::string& path2 = {});

// Runs `call` and turns a std::filesystem_error / std::system_error escaping it
// into our OsError family.
template <typename F>
decltype(auto) wrap_os_errors(F&& call);

}  // namespace lorvan

#include <filesystem>
#include <system_error>

namespace lorvan {
template <typename F>
decltype(auto) wrap_os_errors(F&& call) {
    try {
        return call();
    } catch (const std::filesystem::filesystem_error& e) {
        throw_os_error(e.code().value(), e.path1().string(), e.path2().string());
    } catch (const std::system_error& e) {
        throw_os_error(e.code().value());
    }
}
}  // namespace lorvan

#pragma once
// The message of the error a call raises, checking its kind.

#include <QString>
#include <exception>
#include <functional>
#include <gtest/gtest.h>

namespace lorvan::testing {

// The what() text of the error `call` raises, which must be of kind E.
template <class E>
QString message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const E& error) {
        return QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

}  // namespace lorvan::testing

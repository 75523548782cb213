#pragma once
// No exception may unwind through Qt's event loop. Each user action catches
// the failures it reports itself; whatever is left (an error of a kind the
// action does not handle) is stopped at the action's edge and reported by the
// application's last-resort box, and the program goes on.

#include "lorvan_application.h"

#include <QString>

#include <exception>
#include <type_traits>
#include <utility>

namespace lorvan {

template <typename Body>
void run_guarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        LorvanApplication::report_unexpected_error(QString::fromUtf8(error.what()));
    } catch (...) {
        LorvanApplication::report_unexpected_error(QStringLiteral("Unknown error."));
    }
}

// A slot for QObject::connect that runs `handler` under run_guarded, with the
// signal's arguments when it takes them and without when it does not:
//   connect(button, &QPushButton::clicked, this, guarded([this] { _create_entry(); }));
template <typename Handler>
auto guarded(Handler handler) {
    return [handler = std::move(handler)](const auto&... args) {
        run_guarded([&] {
            if constexpr (std::is_invocable_v<const Handler&, decltype(args)...>) {
                handler(args...);
            } else {
                handler();
            }
        });
    };
}

}  // namespace lorvan

/*
 * Converts between column values and record text fields: dates regain the leading zeros that
 * numeric storage dropped, and empty optional texts are written as NULL.
 */
#include "record_columns.h"

namespace lorvan::record_columns {

QString text(const Value& value) { return value.to_text(); }

QString date_text(const Value& value) {
    if (value.is_integer()) {
        const std::int64_t number = value.to_int();
        if (number >= 0 && number < 10'000'000)
            return QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
    }
    return value.to_text();
}

Value null_if_empty(const QString& text) { return text.isEmpty() ? Value() : Value(text); }

}  // namespace lorvan::record_columns

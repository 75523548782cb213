/*
 * Builds the text that puts a CSV row number in front of an import error message.
 */
#include "import_batch.h"

namespace lorvan::import_batch {

QString row_prefix(std::int64_t row_number) { return QStringLiteral("CSV row %1: ").arg(row_number); }

}  // namespace lorvan::import_batch

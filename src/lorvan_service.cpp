#include "lorvan_service.h"

#include "iso_dates.h"
#include "security_service.h"
#include "text_rules.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace lorvan {

namespace {

using text_rules::casefold;
using text_rules::strip;

QString folded_key(const QString& text) { return casefold(strip(text)); }

template <std::size_t N>
int compare_keys(const std::array<QString, N>& a, const std::array<QString, N>& b) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (const int c = text_rules::compare_code_points(a[i], b[i]); c != 0) return c;
    }
    return 0;
}

}  // namespace

void LorvanService::_require_unlocked() { security.require_unlocked(); }

EntryValues LorvanService::_validate_and_normalize(const EntryValues& values) {
    EntryValues trimmed{strip(values.main_category), strip(values.subcategory1), strip(values.subcategory2),
                        strip(values.subcategory3),  strip(values.key),          strip(values.value),
                        strip(values.notes),         strip(values.status)};
    QStringList missing;
    if (trimmed.main_category.isEmpty()) missing.append(QStringLiteral("Entity"));
    if (trimmed.subcategory1.isEmpty()) missing.append(QStringLiteral("Main Category"));
    if (trimmed.key.isEmpty()) missing.append(QStringLiteral("Key"));
    if (trimmed.value.isEmpty()) missing.append(QStringLiteral("Value"));
    if (!missing.isEmpty()) {
        throw EntryValidationError(QStringLiteral("Enter a value for: ") +
                                   missing.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
    return trimmed;
}

LorvanService::SortKey LorvanService::_record_sort_key(const LorvanRecord& record) {
    return {casefold(record.main_category), casefold(record.subcategory1), casefold(record.subcategory2),
            casefold(record.subcategory3),  casefold(record.key),          casefold(record.value)};
}

LorvanService::DuplicateKey LorvanService::_duplicate_key(const LorvanRecord& record) {
    return {folded_key(record.main_category), folded_key(record.subcategory1),
            folded_key(record.subcategory2), folded_key(record.subcategory3), folded_key(record.key)};
}

std::vector<LorvanRecord> LorvanService::list_entries() {
    _require_unlocked();
    std::vector<LorvanRecord> records = repository.list_records();
    // Fold every record once, then order positions by the folded keys; equal
    // keys keep the repository's order.
    std::vector<SortKey> keys;
    keys.reserve(records.size());
    for (const LorvanRecord& record : records) keys.push_back(_record_sort_key(record));
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return compare_keys(keys[a], keys[b]) < 0; });
    std::vector<LorvanRecord> sorted;
    sorted.reserve(records.size());
    for (std::size_t i : order) sorted.push_back(std::move(records[i]));
    return sorted;
}

std::int64_t LorvanService::create_entry(const EntryValues& values) {
    const EntryValues trimmed = _validate_and_normalize(values);
    _require_unlocked();
    return repository.insert(trimmed);
}

bool LorvanService::update_entry(std::int64_t record_id, const EntryValues& values) {
    const EntryValues trimmed = _validate_and_normalize(values);
    _require_unlocked();
    return repository.update(record_id, trimmed);
}

bool LorvanService::delete_entry(std::int64_t record_id) {
    _require_unlocked();
    return repository.delete_record(record_id);
}

bool LorvanService::duplicate_entry_exists(const DuplicateCandidate& candidate) {
    const DuplicateKey wanted{folded_key(candidate.main_category), folded_key(candidate.subcategory1),
                              folded_key(candidate.subcategory2), folded_key(candidate.subcategory3),
                              folded_key(candidate.key)};
    for (const LorvanRecord& record : list_entries()) {
        if (_duplicate_key(record) == wanted) return true;
    }
    return false;
}

QStringList LorvanService::category_values(const QString& category, const CategoryParents& parents) {
    return repository.list_category_values(category, parents);
}

QStringList LorvanService::key_values(const QString& main_category, const QString& subcategory1) {
    if (strip(main_category).isEmpty() || strip(subcategory1).isEmpty()) return {};
    _require_unlocked();
    // The first key in ID order wins among keys that fold alike.
    std::vector<std::pair<QString, QString>> choices;  // (folded, trimmed)
    QSet<QString> seen;
    for (const QString& stored : repository.list_key_values(main_category, subcategory1)) {
        QString trimmed = strip(stored);
        if (trimmed.isEmpty()) continue;
        QString folded = casefold(trimmed);
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        choices.emplace_back(std::move(folded), std::move(trimmed));
    }
    std::sort(choices.begin(), choices.end(),
              [](const auto& a, const auto& b) { return text_rules::less_code_points(a.first, b.first); });
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(choices.size()));
    for (auto& choice : choices) keys.append(std::move(choice.second));
    return keys;
}

void LorvanService::_validate_import_datetime(const QString& value, const QString& field_name) {
    const QString trimmed = strip(value);
    if (trimmed.isEmpty()) return;
    try {
        iso_dates::read_date_time(trimmed);
    } catch (const InvalidArgument&) {
        throw EntryValidationError(field_name + QStringLiteral(" must contain a valid date and time."),
                                   std::current_exception());
    }
}

ImportPreview LorvanService::preview_import(const std::vector<LorvanRecord>& records) {
    _require_unlocked();
    std::vector<LorvanRecord> kept = import_batch::check_rows<EntryValidationError, EntryValidationError>(
        records, [](const LorvanRecord& record) {
            const EntryValues v = _validate_and_normalize(
                {record.main_category, record.subcategory1, record.subcategory2, record.subcategory3,
                 record.key, record.value, record.notes, record.status});
            _validate_import_datetime(record.created, QStringLiteral("Created"));
            _validate_import_datetime(record.updated, QStringLiteral("Updated"));
            return LorvanRecord{record.record_id,
                                v.main_category,
                                v.subcategory1,
                                v.subcategory2,
                                v.subcategory3,
                                v.key,
                                v.value,
                                v.notes,
                                strip(record.created),
                                strip(record.updated),
                                v.status};
        });
    const std::vector<LorvanRecord> existing = list_entries();
    std::set<std::size_t> duplicates = import_batch::duplicate_indexes(existing, kept, &_duplicate_key);
    const auto existing_count = static_cast<std::int64_t>(existing.size());
    return ImportPreview{.records = std::move(kept),
                         .duplicate_indexes = std::move(duplicates),
                         .existing_count = existing_count,
                         .preserve_ids = existing_count == 0};
}

std::int64_t LorvanService::import_entries(const ImportPreview& preview, SkipDuplicates skip_duplicates) {
    _require_unlocked();
    return repository.import_records(import_batch::records_to_store(preview, skip_duplicates),
                                     preview.preserve_ids ? PreserveIds::Yes : PreserveIds::No);
}

}  // namespace lorvan

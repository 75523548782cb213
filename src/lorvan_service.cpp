/*
 * Sits between callers and LorvanRepository: it trims and validates entry values and, before most
 * reads and every write, asks the security service to confirm the store is unlocked. Records are
 * ordered and compared by case-folded keys built with record_keys. list_entries folds each record
 * once into a shared buffer, sorts positions by those keys and permutes the records in place; the
 * duplicate check and the import preview both call it. Import takes two calls, preview_import then
 * import_entries; the ImportPreview between them carries the normalized rows, the indexes that
 * match stored entries and whether IDs are kept.
 */
#include "lorvan_service.h"

#include "iso_dates.h"
#include "record_keys.h"
#include "security_service.h"
#include "text_rules.h"

#include <QSet>

#include <algorithm>
#include <numeric>
#include <string>

namespace lorvan {

namespace {

using text_rules::casefold;
using text_rules::strip;

// These part counts go to record_keys::part_ends: six levels make a sort key, while the duplicate
// key has five because it leaves out the value.
constexpr qsizetype kSortParts = 6;
constexpr qsizetype kDuplicateParts = 5;

// Appends the display-order key of `record`: its six levels folded, nothing
// trimmed. Returns where the four category levels end within the key.
std::size_t append_sort_key(std::u16string& key, const LorvanRecord& record) {
    std::size_t path_end = 0;
    int level_index = 0;
    for (const QString* level : {&record.main_category, &record.subcategory1, &record.subcategory2,
                                 &record.subcategory3, &record.key, &record.value}) {
        record_keys::append_folded_part(key, *level);
        // path_end is taken after the fourth level, so the span up to it covers exactly the
        // category path that list_entries groups by.
        if (++level_index == 4) path_end = key.size();
    }
    return path_end;
}

// Raw lengths plus what part_ends adds for six parts; the result is used only to reserve buffer
// space.
qsizetype expected_sort_key_length(const LorvanRecord& r) {
    return r.main_category.size() + r.subcategory1.size() + r.subcategory2.size() + r.subcategory3.size() +
           r.key.size() + r.value.size() + record_keys::part_ends(kSortParts);
}

LorvanService::DuplicateKey duplicate_key_of(std::initializer_list<const QString*> parts) {
    std::u16string key;
    qsizetype length = record_keys::part_ends(kDuplicateParts);
    for (const QString* part : parts) length += part->size();
    key.reserve(static_cast<std::size_t>(length));
    // Parts are stripped before folding here but not in the sort key, so a leading or trailing
    // space does not make a second duplicate key.
    for (const QString* part : parts) record_keys::append_folded_part(key, strip(*part));
    return record_keys::to_text(key);
}

// Reorders `items` so that items[k] becomes the old items[order[k]], following
// each cycle of the permutation once.
template <class T>
void apply_order(std::vector<T>& items, const std::vector<std::size_t>& order) {
    // This needs order to be a permutation of 0..n-1. Example: for A,B,C with order 2,0,1, A is
    // held, slot 0 takes C, slot 2 takes B, and the cycle closes at slot 1, which takes A, giving
    // C,A,B.
    std::vector<bool> placed(items.size(), false);
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (placed[start] || order[start] == start) continue;
        T held = std::move(items[start]);
        std::size_t at = start;
        while (order[at] != start) {
            items[at] = std::move(items[order[at]]);
            placed[at] = true;
            at = order[at];
        }
        items[at] = std::move(held);
        placed[at] = true;
    }
}

}  // namespace

void LorvanService::_require_unlocked() { security.require_unlocked(); }

EntryValues LorvanService::_validate_and_normalize(const EntryValues& values) {
    EntryValues trimmed{strip(values.main_category), strip(values.subcategory1), strip(values.subcategory2),
                        strip(values.subcategory3),  strip(values.key),          strip(values.value),
                        strip(values.notes),         strip(values.status)};
    // Trimming comes first, so whitespace-only fields count as missing, and the names follow a
    // fixed order: a blank key and value give "Enter a value for: Key, Value."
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
    std::u16string key;
    key.reserve(static_cast<std::size_t>(expected_sort_key_length(record)));
    append_sort_key(key, record);
    return record_keys::to_text(key);
}

LorvanService::DuplicateKey LorvanService::_duplicate_key(const LorvanRecord& record) {
    return duplicate_key_of({&record.main_category, &record.subcategory1, &record.subcategory2,
                             &record.subcategory3, &record.key});
}

std::vector<LorvanRecord> LorvanService::list_entries() {
    _require_unlocked();
    std::vector<LorvanRecord> records = repository.list_records();
    // Fold every record once, all keys into one buffer, then order positions
    // by the folded keys; equal keys keep the repository's order.
    std::u16string folded;
    qsizetype expected = 0;
    for (const LorvanRecord& record : records) expected += expected_sort_key_length(record);
    folded.reserve(static_cast<std::size_t>(expected));
    struct Span {
        std::size_t start;
        std::size_t path_end;  // where the four category levels end
    };
    std::vector<Span> spans;
    // The extra span marks the buffer's end, so key i always ends where span i+1 starts.
    spans.reserve(records.size() + 1);
    for (const LorvanRecord& record : records) {
        const std::size_t start = folded.size();
        spans.push_back({start, append_sort_key(folded, record)});
    }
    spans.push_back({folded.size(), folded.size()});
    // Views into the buffer, which no longer changes: no text is copied.
    const auto view = [&](std::size_t begin, std::size_t end) {
        return QString::fromRawData(reinterpret_cast<const QChar*>(folded.data() + begin),
                                    static_cast<qsizetype>(end - begin));
    };
    std::vector<SortKey> keys;
    keys.reserve(records.size());
    for (std::size_t i = 0; i + 1 < spans.size(); ++i)
        keys.push_back(view(spans[i].start, spans[i + 1].start));
    const auto by_key = [&keys](std::size_t a, std::size_t b) {
        return text_rules::less_code_points(keys[a], keys[b]);
    };

    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The repository lists the entries grouped by their category levels in an
    // order that, for most texts, is already the folded one. Sorting each
    // group of equal folded levels then gives the display order; a check of
    // the whole confirms it, and otherwise (letters beyond ASCII ordered
    // differently) everything is sorted. Equal keys always lie in one group,
    // so either way they keep the repository's order.
    std::size_t group = 0;
    // i runs one past the last record so that the final group is closed and sorted too; an empty
    // list skips the loop.
    for (std::size_t i = 1; i <= records.size(); ++i) {
        const bool same_path = i < records.size() && view(spans[i].start, spans[i].path_end) ==
                                                         view(spans[group].start, spans[group].path_end);
        if (same_path) continue;
        if (i - group > 1) {
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(group),
                             order.begin() + static_cast<std::ptrdiff_t>(i), by_key);
        }
        group = i;
    }
    // order is reset to the identity before the full sort, so ties fall back to the repository's
    // order and not to the partial result.
    if (!std::is_sorted(order.begin(), order.end(), by_key)) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), by_key);
    }
    // keys view folded, so they are dropped here before the records are reordered and the buffer
    // goes out of scope.
    spans = {};
    keys = {};
    apply_order(records, order);
    return records;
}

std::int64_t LorvanService::create_entry(const EntryValues& values) {
    const EntryValues trimmed = _validate_and_normalize(values);
    // Validation runs before the lock check, so an incomplete entry is reported as such even while
    // the store is locked.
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
    const DuplicateKey wanted =
        duplicate_key_of({&candidate.main_category, &candidate.subcategory1, &candidate.subcategory2,
                          &candidate.subcategory3, &candidate.key});
    // Any stored entry with the same trimmed, folded path and key matches, whatever its value;
    // list_entries does the lock check.
    for (const LorvanRecord& record : list_entries()) {
        if (_duplicate_key(record) == wanted) return true;
    }
    return false;
}

QStringList LorvanService::category_values(const QString& category, const CategoryParents& parents) {
    return repository.list_category_values(category, parents);
}

QStringList LorvanService::key_values(const QString& main_category, const QString& subcategory1) {
    // Blank input returns empty before the lock check and without a query.
    if (strip(main_category).isEmpty() || strip(subcategory1).isEmpty()) return {};
    _require_unlocked();
    // The first key in ID order wins among keys that fold alike.
    std::vector<std::pair<QString, QString>> choices;  // (folded, trimmed)
    QSet<QString> seen;
    for (const QString& stored : repository.list_key_values(main_category, subcategory1)) {
        QString trimmed = strip(stored);
        if (trimmed.isEmpty()) continue;
        // Folding decides sameness and the first trimmed spelling in ID order is kept. Example:
        // stored " Email", "email " and "Alpha" give Email and Alpha, which sort to Alpha, Email.
        QString folded = casefold(trimmed);
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        choices.emplace_back(std::move(folded), std::move(trimmed));
    }
    // An unstable sort is enough here because the folded texts are unique after deduplication.
    std::sort(choices.begin(), choices.end(),
              [](const auto& a, const auto& b) { return text_rules::less_code_points(a.first, b.first); });
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(choices.size()));
    for (auto& choice : choices) keys.append(std::move(choice.second));
    return keys;
}

void LorvanService::_validate_import_datetime(const QString& value, const QString& field_name) {
    const QString trimmed = strip(value);
    // An empty date is allowed. A bad one becomes EntryValidationError naming the field, e.g.
    // "Created must contain a valid date and time.", and keeps the parse error as its cause.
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
    // Each row is validated and trimmed like a user entry, keeping its ID and stripping its two
    // times.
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
    // Rows are compared with every stored entry by the five-part duplicate key.
    std::set<std::size_t> duplicates = import_batch::duplicate_indexes(existing, kept, &_duplicate_key);
    const auto existing_count = static_cast<std::int64_t>(existing.size());
    // IDs are kept only when the table is empty, so a carried-over ID cannot meet a stored row.
    return ImportPreview{.records = std::move(kept),
                         .duplicate_indexes = std::move(duplicates),
                         .existing_count = existing_count,
                         .preserve_ids = existing_count == 0};
}

std::int64_t LorvanService::import_entries(const ImportPreview& preview, SkipDuplicates skip_duplicates) {
    _require_unlocked();
    // The ID choice is the one the preview recorded when it was built; records_to_store applies
    // skip_duplicates to the preview's rows.
    return repository.import_records(import_batch::records_to_store(preview, skip_duplicates),
                                     preview.preserve_ids ? PreserveIds::Yes : PreserveIds::No);
}

}  // namespace lorvan

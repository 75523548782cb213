// The "Keys and Values" tab on a real encrypted store: grid, filters, form,
// entry actions, CSV export and import. Boxes and file dialogs are answered
// as a person would.

#include "awkward_texts.h"
#include "modal_answerer.h"
#include "temp_dir.h"

#include "file_ops.h"
#include "lorvan_repository.h"
#include "lorvan_service.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "text_rules.h"
#include "ui/data_tab.h"
#include "ui/exact_text_edit.h"
#include "qt_printers.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
QT_END_NAMESPACE

namespace lorvan {
namespace {

using testing::ModalAnswerer;
using testing::TempDir;

// Password of the test store; the round-trip test replaces it after resetting the database.
const QString kPassword = QStringLiteral("correct horse battery");

// A real encrypted store with the key/value service, unlocked.
struct Store {
    // Members are built in declaration order, so the directory exists before the database and each
    // service receives objects that are already built.
    TempDir dir;
    Database database{dir / "lorvan.db"};
    SecurityService security{database};
    LorvanRepository repository{database};
    LorvanService service{repository, security};

    // Initializes the database and sets the password, which leaves the store unlocked for the
    // tests.
    Store() {
        database.initialize();
        security.set_password(kPassword);
    }

    // Creates an entry through the service, as the tab would, and returns its new ID. The fourth
    // field of EntryValues is always left empty here, and the status defaults to "Active".
    qint64 add(const QString& entity, const QString& main_category, const QString& key, const QString& value,
               const QString& status = QStringLiteral("Active"), const QString& notes = QString(),
               const QString& sub = QString()) {
        return service.create_entry(
            EntryValues{entity, main_category, sub, QString(), key, value, notes, status});
    }
};

// Reads the display text of a cell in a shown row, after filtering and sorting, finding the column
// by its heading in TABLE_HEADERS.
QString cell(const DataTab& tab, int row, const QString& heading) {
    const auto* model = tab.data_table->table_model();
    return model->data(model->index(row, static_cast<int>(TABLE_HEADERS.indexOf(heading)))).toString();
}

// Same lookup for any data role, so tests can check colours, alignment and that no role carries a
// hidden value.
QVariant role(const DataTab& tab, int row, const QString& heading, int role) {
    const auto* model = tab.data_table->table_model();
    return model->data(model->index(row, static_cast<int>(TABLE_HEADERS.indexOf(heading))), role);
}

// The displayed column of every shown row, top to bottom.
QStringList column(const DataTab& tab, const QString& heading) {
    QStringList texts;
    for (int row = 0; row < tab.data_table->table_model()->rowCount(); ++row)
        texts << cell(tab, row, heading);
    return texts;
}

// Returns -1 when no shown row has that text in the column.
int shown_row_of(const DataTab& tab, const QString& heading, const QString& text) {
    return static_cast<int>(column(tab, heading).indexOf(text));
}

// Selecting the row is enough to load it into the form, as the tests that click rows rely on.
void click_row(DataTab& tab, int row) { tab.data_table->selectRow(row); }

// The user types `text` at the end of a line edit (ASCII only).
void type(QLineEdit* edit, const QString& text) { QTest::keyClicks(edit, text); }

// Upper-case #RRGGBB, so colours compare with the literal hex strings in the expectations.
QString color_of(const QVariant& brush) {
    return qvariant_cast<QBrush>(brush).color().name(QColor::HexRgb).toUpper();
}

// Each test gets a fresh store and tab. TearDown fails the test if any box appeared that no queued
// answer was meant for.
class DataTabTest : public ::testing::Test {
protected:
    Store store;
    std::unique_ptr<DataTab> tab = std::make_unique<DataTab>(store.service);
    ModalAnswerer answers;

    void TearDown() override { EXPECT_EQ(answers.unexpected_count(), 0) << "unexpected boxes"; }
};

// ----------------------------------------------------------------- frame ---

TEST_F(DataTabTest, NewTabIsEmptyAndLockedLoadEmptiesWithoutABox) {
    // A tab that was never filled has no rows and no entity choices, with "Active" preselected in
    // the form's status combo.
    EXPECT_EQ(tab->data_table->table_model()->rowCount(), 0);
    EXPECT_EQ(tab->main_category_combo->count(), 0);
    EXPECT_EQ(tab->status_combo->currentText(), "Active");
    EXPECT_EQ(tab->visible_row_count_edit->text(), "0");

    store.add("Bank", "Login", "Username", "alice");
    tab->refresh_data();
    EXPECT_EQ(tab->data_table->table_model()->rowCount(), 1);
    EXPECT_TRUE(tab->export_all_button->isEnabled());

    // Locking and then refreshing must empty the grid, the records, the count and the filter
    // choices quietly, with no box, and disable both exports.
    store.security.lock();
    tab->refresh_data();
    EXPECT_TRUE(answers.seen().empty());
    EXPECT_EQ(tab->data_table->table_model()->rowCount(), 0);
    EXPECT_TRUE(tab->records.empty());
    EXPECT_EQ(tab->visible_row_count_edit->text(), "0");
    EXPECT_FALSE(tab->export_visible_button->isEnabled());
    EXPECT_FALSE(tab->export_all_button->isEnabled());
    EXPECT_EQ(tab->main_category_search->count(), 0);
}

TEST_F(DataTabTest, DatabaseErrorShowsLoadErrorAndKeepsTheGrid) {
    store.add("Bank", "Login", "Username", "alice");
    tab->refresh_data();
    tab->main_category_combo->setEditText("Typed entity");
    // Renaming the table makes the next load fail inside the database.
    store.database.execute("ALTER TABLE lorvan RENAME TO lorvan_gone");
    answers.press(QMessageBox::Ok);
    tab->refresh_data();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Data Load Error");
    EXPECT_TRUE(answers.seen()[0].text.startsWith("Unable to load data:\n\n"))
        << answers.seen()[0].text.toStdString();
    EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Critical);
    // The failed load leaves the earlier rows and the typed entity text in place.
    EXPECT_EQ(column(*tab, "Key"), QStringList{"Username"});
    EXPECT_EQ(tab->main_category_combo->currentText(), "Typed entity");
}

// ------------------------------------------------------------------ grid ---

TEST_F(DataTabTest, SensitiveValuesAreMaskedInTheGridOnly) {
    // Each key is paired with whether its value must be masked. Two of them use characters outside
    // ASCII, so the rule must give the listed result after case folding, not only on plain
    // letters.
    struct Case {
        QString key;
        bool masked;
    };
    const std::vector<Case> cases = {
        {"Keyboard", true},
        {"MONKEY", true},
        {"Postcode", true},
        {"WiFi PassWord", true},
        {QString::fromUtf8("Schl\u00FCsselcode"), true},
        {QString::fromUtf8("\u212Aey"), true},  // KELVIN SIGN, a capital k to case-insensitive matching
        {"Username", false},
        {QString::fromUtf8("Pa\u00DFwort"), false},
    };
    const auto value_of = [](const QString& key) { return QStringLiteral("secret-%1").arg(key); };
    for (const Case& c : cases) store.add("Home", "Devices", c.key, value_of(c.key));
    tab->refresh_data();

    // A fixed mask of 20 asterisks is shown whatever the value's length, so the cell reveals
    // nothing about it.
    const QString mask(20, u'*');
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(tab->data_table);
    ASSERT_NE(grid, nullptr);
    const int value_column = static_cast<int>(TABLE_HEADERS.indexOf("Value"));
    for (const Case& c : cases) {
        const std::string key = c.key.toStdString();
        const int row = shown_row_of(*tab, "Key", c.key);
        ASSERT_GE(row, 0) << key;
        if (!c.masked) {
            EXPECT_EQ(cell(*tab, row, "Value"), value_of(c.key)) << key;
            EXPECT_FALSE(role(*tab, row, "Value", Qt::ForegroundRole).isValid()) << key;
            EXPECT_FALSE(role(*tab, row, "Value", Qt::TextAlignmentRole).isValid()) << key;
            continue;
        }
        EXPECT_EQ(cell(*tab, row, "Value"), mask) << key;
        EXPECT_EQ(color_of(role(*tab, row, "Value", Qt::ForegroundRole)), "#FD7E14") << key;
        EXPECT_EQ(role(*tab, row, "Value", Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter)) << key;
        // No role of the cell carries the value: not the tool tip, the
        // accessible texts, the edit role or any other.
        for (int r = 0; r <= Qt::UserRole + 16; ++r) {
            EXPECT_FALSE(role(*tab, row, "Value", r).toString().contains(value_of(c.key))) << key << " " << r;
        }
        // The accessibility interface takes its texts from the view, so the hidden value must be
        // absent there too.
        QAccessibleInterface* shown = grid->tableInterface()->cellAt(row, value_column);
        ASSERT_NE(shown, nullptr) << key;
        for (const auto text : {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
            EXPECT_FALSE(shown->text(text).contains(value_of(c.key))) << key << " " << text;
        }
    }

    // The form shows the real value.
    click_row(*tab, shown_row_of(*tab, "Key", "MONKEY"));
    EXPECT_EQ(tab->value_edit->toPlainText(), "secret-MONKEY");

    // The search sees the mask, never the hidden value.
    tab->text_search->setText("*");
    EXPECT_EQ(tab->visible_row_count_edit->text(), "6");
    tab->text_search->setText("secret-Key");
    EXPECT_EQ(tab->visible_row_count_edit->text(), "0");
    tab->text_search->setText("secret-User");
    EXPECT_EQ(tab->visible_row_count_edit->text(), "1");
}

// Statuses are matched after trimming and ignoring case: " Active " and "ACTIVE" get the same
// colours, and unknown or empty statuses stay plain.
TEST_F(DataTabTest, StatusCellsAreColouredByTheContrastRule) {
    struct Case {
        QString status;
        QString background;  // "" for a plain cell
        QString text;
    } cases[] = {
        {" Active ", "#198754", "#000000"},
        {"ACTIVE", "#198754", "#000000"},
        {"InActive", "#6C757D", "#FFFFFF"},
        {"review", "#FD7E14", "#000000"},
        {"New", "#9EDCFF", "#000000"},
        {"in progress", "#FFC107", "#000000"},
        {"", "", ""},
        {"Waiting", "", ""},
    };
    int n = 0;
    // Keys k0, k1, … let each row be found again whatever order the grid shows them in.
    for (const Case& c : cases) store.add("E", "M", QStringLiteral("k%1").arg(n++), "v", c.status);
    tab->refresh_data();
    for (int i = 0; i < n; ++i) {
        const int row = shown_row_of(*tab, "Key", QStringLiteral("k%1").arg(i));
        const Case& c = cases[i];
        EXPECT_EQ(cell(*tab, row, "Status"), text_rules::strip(c.status));  // stored trimmed
        if (c.background.isEmpty()) {
            // Unknown and empty statuses have no background or font role at all, not a default
            // one.
            EXPECT_FALSE(role(*tab, row, "Status", Qt::BackgroundRole).isValid()) << c.status.toStdString();
            EXPECT_FALSE(role(*tab, row, "Status", Qt::FontRole).isValid());
            continue;
        }
        EXPECT_EQ(color_of(role(*tab, row, "Status", Qt::BackgroundRole)), c.background)
            << c.status.toStdString();
        EXPECT_EQ(color_of(role(*tab, row, "Status", Qt::ForegroundRole)), c.text) << c.status.toStdString();
        EXPECT_EQ(role(*tab, row, "Status", Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        EXPECT_TRUE(qvariant_cast<QFont>(role(*tab, row, "Status", Qt::FontRole)).bold());
    }
    // Around the threshold of the rule (luminance 0.17913).
    EXPECT_EQ(DataTableModel::contrast_text_color(QColor("#6C757D")), QColor("#FFFFFF"));
    EXPECT_EQ(DataTableModel::contrast_text_color(QColor("#198754")), QColor("#000000"));
}

// The first three flexible columns each take 30 percent, rounded half to even, and Status takes
// the rest. 302 gives 90.6 → 91 three times and 29 left; 305 gives 91.5 → 92 and 29; 315 gives
// 94.5 → 94 and 33.
TEST(DataTableWidget, FlexibleColumnsShareTheAvailableWidth) {
    struct Case {
        int available;
        std::vector<int> widths;  // Key, Value, Notes, Status
    } cases[] = {
        {500, {150, 150, 150, 50}},   {300, {90, 90, 90, 30}}, {301, {90, 90, 90, 31}},
        {302, {91, 91, 91, 29}},      {305, {92, 92, 92, 29}}, {315, {94, 94, 94, 33}},
        {1000, {300, 300, 300, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataTableWidget::share_flexible_width(c.available), c.widths) << c.available;
}

// Sizes the table so exactly `available` pixels remain beyond the seven fixed columns, then
// compares the four flexible columns with share_flexible_width.
TEST_F(DataTabTest, GridColumnsFollowTheViewport) {
    store.add("Bank", "Login", "Username", "alice");
    tab->resize(1200, 800);
    tab->show();
    tab->refresh_data();
    QApplication::processEvents();
    DataTableWidget* table = tab->data_table;
    QHeaderView* header = table->horizontalHeader();
    const auto section = [&](const char* heading) {
        return header->sectionSize(static_cast<int>(TABLE_HEADERS.indexOf(heading)));
    };
    const auto fixed_width = [&] {
        int fixed = 0;
        for (const char* heading :
             {"ID", "Entity", "Main Category", "Sub Category", "Sub Category 2", "Created", "Updated"}) {
            fixed += section(heading);
        }
        return fixed;
    };
    // Viewports that leave 315 pixels, and less than the 300-pixel floor.
    for (const int available : {315, 120}) {
        // The viewport's width changes only after events are processed, so up to three adjustments
        // are tried before the assertion.
        for (int attempt = 0; attempt < 3 && table->viewport()->width() != fixed_width() + available;
             ++attempt) {
            table->setFixedWidth(table->width() + fixed_width() + available - table->viewport()->width());
            QApplication::processEvents();
        }
        ASSERT_EQ(table->viewport()->width() - fixed_width(), available);
        const std::vector<int> widths = {section("Key"), section("Value"), section("Notes"),
                                         section("Status")};
        // Below the 300-pixel floor the columns keep the shares of 300: 120 available still gives
        // 90, 90, 90 and 30.
        EXPECT_EQ(widths, DataTableWidget::share_flexible_width(std::max(available, 300))) << available;
    }
}

TEST_F(DataTabTest, SortingIsNumericForIdsAndEachFillClearsIt) {
    std::vector<qint64> ids;
    // Keys run from "key 9" down to "key 0" while IDs rise, so key order and ID order disagree.
    for (int i = 0; i < 10; ++i) ids.push_back(store.add("E", "M", QStringLiteral("key %1").arg(9 - i), "v"));
    tab->refresh_data();
    const QStringList service_order = column(*tab, "Key");
    // Column 0 (ID) sorted descending: with numeric sorting, the last and largest ID comes first.
    tab->data_table->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    ASSERT_EQ(cell(*tab, 0, "ID").toLongLong(), ids.back());
    tab->data_table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    EXPECT_EQ(cell(*tab, 1, "ID").toLongLong(), ids[1]);  // 2 before 10
    EXPECT_EQ(cell(*tab, 9, "ID").toLongLong(), ids[9]);

    // A refresh clears the sort indicator (section -1) and restores the order the service
    // delivered.
    tab->refresh_data();
    EXPECT_EQ(tab->data_table->horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(column(*tab, "Key"), service_order);
}

TEST_F(DataTabTest, AVeryLongTextShowsItsStartButSortsAndSearchesWhole) {
    const qsizetype limit = RecordGridModel::DISPLAY_TEXT_LIMIT;
    const QString start(limit, u'x');
    const QString more(QChar(0x2026));
    // Two notes that differ only after what their cells show, a value whose
    // emoji (two UTF-16 units) straddles the limit, and one exactly as long.
    store.add("E", "M", "k1", QString(limit - 1, u'v') + QStringLiteral("\U0001F600 tail"), "Active",
              start + "b");
    // k2's notes sort before k1's only because of the letter after the shared start.
    store.add("E", "M", "k2", "short", "Active", start + "a");
    store.add("E", "M", "k3", QString(limit, u'w'), "Active", "n");
    tab->refresh_data();
    ASSERT_EQ(column(*tab, "Key"), QStringList({"k1", "k2", "k3"}));

    // Both notes show the same first `limit` characters plus the marker, so only sorting and
    // search can tell them apart.
    EXPECT_TRUE(testing::same_text(cell(*tab, 0, "Notes"), start + more));
    EXPECT_TRUE(testing::same_text(cell(*tab, 1, "Notes"), start + more));
    // The cut falls inside the emoji's two units, so the cell shows limit - 1 characters and the
    // marker, never half a pair.
    EXPECT_TRUE(testing::same_text(cell(*tab, 0, "Value"), QString(limit - 1, u'v') + more));
    // A text exactly `limit` long is shown whole, with no marker.
    EXPECT_TRUE(testing::same_text(cell(*tab, 2, "Value"), QString(limit, u'w')));

    // Sorting and the search go by the whole texts.
    QHeaderView* header = tab->data_table->horizontalHeader();
    header->setSortIndicator(static_cast<int>(TABLE_HEADERS.indexOf("Notes")), Qt::AscendingOrder);
    // Sorted by whole notes, "n" comes before the runs of x, and start + "a" before start + "b".
    EXPECT_EQ(column(*tab, "Key"), QStringList({"k3", "k2", "k1"}));
    header->setSortIndicator(static_cast<int>(TABLE_HEADERS.indexOf("Notes")), Qt::DescendingOrder);
    EXPECT_EQ(column(*tab, "Key"), QStringList({"k1", "k2", "k3"}));
    // "xb" occurs only across the display limit of k1's notes, and "tail" only after the cut in
    // k1's value.
    tab->text_search->setText("xb");
    EXPECT_EQ(column(*tab, "Key"), QStringList{"k1"});
    tab->text_search->setText("tail");
    EXPECT_EQ(column(*tab, "Key"), QStringList{"k1"});
}

// --------------------------------------------------------------- filters ---

TEST_F(DataTabTest, ClearFiltersHasRoomForItsWholeLabel) {
    // The button's height is pinned to the search field's height, and its label must fit inside
    // that height.
    QPushButton* button = tab->clear_filters_button;
    const int height = tab->text_search->sizeHint().height();
    EXPECT_EQ(button->minimumHeight(), height);
    EXPECT_EQ(button->maximumHeight(), height);
    // The height the style's padding and border and the text need.
    EXPECT_LE(button->sizeHint().height(), height);
}

// The Entity, Main Category and Status filters and the free-text search all match folded
// substrings. The four rows cover prefix, inside-word and non-ASCII matches.
TEST_F(DataTabTest, FiltersAreFoldedSubstringTests) {
    store.add("Bank", "Login", "Username", "a");
    store.add("Banking", "Cards", "PIN hint", "b", "InActive");
    store.add("Riverbank", "Login", "Email", "c", "Active", QString::fromUtf8("Hauptstraße 5"));
    store.add("Shop", "Bank details", "IBAN", "d", "Review");
    tab->refresh_data();

    struct Case {
        QString entity, main_category, status, search;
        QStringList keys;
    } cases[] = {
        {"bank", "", "", "", {"Username", "PIN hint", "Email"}},
        {"  bank ", "", "", "", {"Username", "PIN hint", "Email"}},
        {"", "", "Active", "", {"Username", "PIN hint", "Email"}},  // "InActive" contains "active"
        {"", "", "", "STRASSE", {"Email"}},
        {"", "", "", "bank", {"IBAN"}},  // the Entity column is not searched
        {"", "", "", "nhin", {}},        // never across two cells ("PIN hint" + "b")
        {"bank", "login", "", "", {"Username", "Email"}},
    };
    // main_category_search takes the Entity text and subcategory1_search the Main Category text.
    // Each case sets all four, so no case inherits filter text from the one before.
    for (const Case& c : cases) {
        tab->main_category_search->setEditText(c.entity);
        tab->subcategory1_search->setEditText(c.main_category);
        tab->status_search->setEditText(c.status);
        tab->text_search->setText(c.search);
        QStringList keys = column(*tab, "Key");
        EXPECT_EQ(keys, c.keys) << c.entity.toStdString() << "/" << c.search.toStdString();
        // The count field shows how many rows the current filters let through.
        EXPECT_EQ(tab->visible_row_count_edit->text(), QString::number(c.keys.size()));
    }
}

TEST_F(DataTabTest, HideUntilFilterAfterUnlock) {
    store.add("Bank", "Login", "Username", "a");
    store.add("Shop", "Login", "Email", "b");
    // The second argument loads every record but shows none until a filter has real text.
    tab->refresh_data(std::nullopt, true);
    EXPECT_EQ(tab->records.size(), 2);
    EXPECT_EQ(tab->visible_row_count_edit->text(), "0");
    EXPECT_FALSE(tab->export_visible_button->isEnabled());
    EXPECT_TRUE(tab->export_all_button->isEnabled());

    // Blank filters count as empty, and CLEAR FILTERS keeps the grid empty.
    tab->text_search->setText("   ");
    EXPECT_EQ(tab->visible_row_count_edit->text(), "0");
    tab->clear_filters_button->click();
    EXPECT_EQ(tab->visible_row_count_edit->text(), "0");

    // One letter ends it; CLEAR FILTERS then brings back every row.
    type(tab->text_search, "e");
    EXPECT_EQ(tab->visible_row_count_edit->text(), "2");
    type(tab->text_search, "m");
    EXPECT_EQ(column(*tab, "Key"), QStringList{"Email"});
    tab->clear_filters_button->click();
    EXPECT_EQ(tab->visible_row_count_edit->text(), "2");
    EXPECT_TRUE(tab->text_search->text().isEmpty());
}

// Main Category filter choices appear only once the Entity text names an entity, and status
// choices narrow to that entity's rows.
TEST_F(DataTabTest, FilterChoicesCascadeFromTheEntityFilter) {
    store.add("Bank", "Login", "Username", "a", "Active");
    store.add("Bank", "Cards", "PIN", "b", "Review");
    store.add("Shop", "login", "Email", "c", "New");
    tab->refresh_data();
    const auto items = [](QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
        return list;
    };
    EXPECT_EQ(items(tab->main_category_search), (QStringList{"Bank", "Shop"}));
    EXPECT_TRUE(items(tab->subcategory1_search).isEmpty());
    EXPECT_EQ(items(tab->status_search), (QStringList{"Active", "New", "Review"}));

    // "Ban" is only a prefix, so no Main Category choices appear yet. Adding "k" names Bank, whose
    // categories are listed in sorted order.
    type(tab->main_category_search->lineEdit(), "Ban");  // not a whole Entity yet
    EXPECT_TRUE(items(tab->subcategory1_search).isEmpty());
    type(tab->main_category_search->lineEdit(), "k");
    EXPECT_EQ(items(tab->subcategory1_search), (QStringList{"Cards", "Login"}));
    EXPECT_EQ(items(tab->status_search), (QStringList{"Active", "Review"}));

    // A Main Category text is kept when it names a new choice, in its case.
    tab->subcategory1_search->setEditText("LOGIN");
    EXPECT_EQ(items(tab->status_search), (QStringList{"Active"}));
    tab->main_category_search->setEditText("shop");
    EXPECT_EQ(tab->subcategory1_search->currentText(), "login");
    tab->main_category_search->setEditText("Nobody");
    EXPECT_EQ(tab->subcategory1_search->currentText(), "");
    // The guard flag set while the filter combos are rebuilt must be reset afterwards.
    EXPECT_FALSE(tab->_updating_filter_combos);

    // CLEAR FILTERS empties every filter text and restores the full choice lists and all three
    // rows.
    tab->clear_filters_button->click();
    EXPECT_EQ(items(tab->main_category_search), (QStringList{"Bank", "Shop"}));
    EXPECT_EQ(tab->main_category_search->currentText(), "");
    EXPECT_EQ(items(tab->status_search), (QStringList{"Active", "New", "Review"}));
    EXPECT_EQ(tab->visible_row_count_edit->text(), "3");
}

// The selected ID survives hiding and sorting. When the row shows again, the selection returns to
// the row now holding it.
TEST_F(DataTabTest, SelectionFollowsTheRecordThroughFiltersAndSorts) {
    const qint64 email = store.add("Bank", "Login", "Email", "a");
    store.add("Shop", "Login", "Username", "b");
    tab->refresh_data();
    click_row(*tab, shown_row_of(*tab, "Key", "Email"));
    EXPECT_EQ(tab->selected_record_id, email);
    tab->text_search->setText("user");  // hides the selected row
    EXPECT_EQ(tab->selected_record_id, email);
    // Sorting while the selected row is hidden must not lose the selection either.
    tab->data_table->horizontalHeader()->setSortIndicator(5, Qt::DescendingOrder);
    tab->text_search->clear();
    EXPECT_EQ(tab->selected_record_id, email);
    EXPECT_EQ(tab->data_table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(tab->data_table->selectionModel()->selectedRows().first().row(),
              shown_row_of(*tab, "Key", "Email"));

    // A reload that selects a record the filters hide still loads it.
    tab->text_search->setText("user");
    tab->refresh_data(email);
    EXPECT_EQ(tab->selected_record_id, email);
    EXPECT_EQ(tab->key_combo->currentText(), "Email");
}

// ------------------------------------------------------------------ form ---

TEST_F(DataTabTest, CategoryCascadeKeepsMatchingTextsAndTheKey) {
    // Typing Bank offers its two Main Category choices, and "login" then offers the Sub Category
    // and Key of the matching entry.
    store.add("Bank", "Login", "Username", "a", "Active", "", "Web");
    store.add("Bank", "Cards", "PIN", "b", "Active", "", "Visa");
    tab->refresh_data();
    type(tab->main_category_combo->lineEdit(), "Bank");
    EXPECT_EQ(tab->subcategory1_combo->count(), 2);
    tab->subcategory1_combo->setEditText("login");
    EXPECT_EQ(tab->subcategory2_combo->itemText(0), "Web");
    EXPECT_EQ(tab->key_combo->itemText(0), "Username");
    tab->subcategory2_combo->setEditText("web");
    tab->key_combo->setEditText("My own key");

    // Another entity: the lower texts go when they match no choice; the key stays.
    tab->main_category_combo->setEditText("Bank ");
    EXPECT_EQ(tab->subcategory1_combo->currentText(), "Login");
    EXPECT_EQ(tab->subcategory2_combo->currentText(), "Web");
    tab->main_category_combo->setEditText("");
    EXPECT_EQ(tab->subcategory1_combo->count(), 0);
    EXPECT_EQ(tab->subcategory1_combo->currentText(), "");
    EXPECT_EQ(tab->subcategory2_combo->currentText(), "");
    EXPECT_EQ(tab->key_combo->count(), 0);
    EXPECT_EQ(tab->key_combo->currentText(), "My own key");
    EXPECT_FALSE(tab->_updating_category_combos);
}

TEST_F(DataTabTest, LoadingARowFillsTheFormAndItsStatus) {
    // "active" is not spelled like any of STATUS_OPTIONS, so loading it adds one extra item to the
    // status combo, and that item stays when a blank-status row is loaded next.
    const qint64 lower = store.add("Bank", "Login", "Username", "alice", "active", "line 1\nline 2");
    const qint64 blank = store.add("Bank", "Login", "Email", "a@b.c", "");
    tab->refresh_data(lower);
    EXPECT_EQ(tab->main_category_combo->currentText(), "Bank");
    EXPECT_EQ(tab->subcategory1_combo->currentText(), "Login");
    EXPECT_EQ(tab->key_combo->currentText(), "Username");
    EXPECT_EQ(tab->notes_edit->toPlainText(), "line 1\nline 2");
    EXPECT_EQ(tab->status_combo->currentText(), "active");
    EXPECT_EQ(tab->status_combo->count(), STATUS_OPTIONS.size() + 1);

    tab->refresh_data(blank);
    // A blank stored status shows "Active" in the form.
    EXPECT_EQ(tab->status_combo->currentText(), "Active");
    EXPECT_EQ(tab->status_combo->count(), STATUS_OPTIONS.size() + 1);  // the added status stays
    EXPECT_TRUE(tab->status_combo->lineEdit()->isReadOnly());
}

TEST_F(DataTabTest, NewKeepsThePathAndStatusAndAsksAboutDuplicates) {
    store.add("Bank", "Login", "Username", "alice");
    tab->refresh_data();
    QSignalSpy status(tab.get(), &DataTab::status_message);

    // An empty form: the service's validation message in a warning.
    answers.press(QMessageBox::Ok);
    tab->insert_button->click();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Create Entry");
    EXPECT_EQ(answers.seen()[0].text, "Enter a value for: Entity, Main Category, Key, Value.");
    EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Warning);

    tab->main_category_combo->setEditText("Bank");
    tab->subcategory1_combo->setEditText("Login");
    tab->status_combo->setCurrentIndex(STATUS_OPTIONS.indexOf("Review"));
    tab->key_combo->setEditText("  USERNAME ");
    tab->value_edit->setPlainText("bob");
    tab->notes_edit->setPlainText("note");

    // A duplicate differing only in case and blanks asks first; No changes nothing.
    answers.press(QMessageBox::No);
    tab->insert_button->click();
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[1].title, "Entry Already Exists");
    EXPECT_EQ(
        answers.seen()[1].text,
        "An entry already exists with the same Entity, Main Category, Sub Category, Sub Category 2, and "
        "Key.\n\nAre you sure you wish to add the entry?");
    EXPECT_EQ(answers.seen()[1].default_button, "&No");
    EXPECT_EQ(tab->records.size(), 1);

    // After inserting, the form keeps Entity, Main Category and status for the next entry, clears
    // key, value and notes, drops the selection and sends one status message.
    answers.press(QMessageBox::Yes);
    tab->insert_button->click();
    EXPECT_EQ(tab->records.size(), 2);
    EXPECT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].toString(), "Entry created successfully.");
    EXPECT_EQ(tab->main_category_combo->currentText(), "Bank");
    EXPECT_EQ(tab->subcategory1_combo->currentText(), "Login");
    EXPECT_EQ(tab->status_combo->currentText(), "Review");
    EXPECT_EQ(tab->key_combo->currentText(), "");
    EXPECT_EQ(tab->value_edit->toPlainText(), "");
    EXPECT_EQ(tab->notes_edit->toPlainText(), "");
    EXPECT_FALSE(tab->selected_record_id.has_value());
}

TEST_F(DataTabTest, AFailingDuplicateTestIsReportedAndTheTabGoesOn) {
    store.add("Bank", "Login", "Username", "alice");
    tab->refresh_data();
    tab->main_category_combo->setEditText("Bank");
    tab->subcategory1_combo->setEditText("Login");
    tab->key_combo->setEditText("Email");
    tab->value_edit->setPlainText("a@b.c");
    // NEW reports only errors of the insert itself; the duplicate test runs
    // before it, so its refusal reaches the application's last resort.
    store.security.lock();
    answers.press(QMessageBox::Ok);
    tab->insert_button->click();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Lorvan Error");
    EXPECT_EQ(answers.seen()[0].text,
              "An unexpected error occurred:\n\nUnlock the encryption password before accessing data.");
    EXPECT_EQ(tab->key_combo->currentText(), "Email");
}

// Each of the three actions warns without a selection, with a text naming the action.
TEST_F(DataTabTest, ActionsWithoutASelectionAskForOne) {
    tab->refresh_data();
    struct Case {
        QPushButton* button;
        QString text;
    } cases[] = {
        {tab->copy_button, "Select a row in the data grid before copying."},
        {tab->update_button, "Select a row in the data grid before updating."},
        {tab->delete_button, "Select a row in the data grid before deleting."},
    };
    for (const Case& c : cases) {
        answers.press(QMessageBox::Ok);
        c.button->click();
        EXPECT_EQ(answers.seen().back().title, "Select an Entry");
        EXPECT_EQ(answers.seen().back().text, c.text);
    }
}

// Copy duplicates the stored entry, not the unsaved edit in the form. Because the copy has the
// same path and key, the duplicate question is asked; Yes goes on, and the copy becomes the
// selection.
TEST_F(DataTabTest, CopyCopiesTheStoredEntryAndSelectsTheCopy) {
    const qint64 id = store.add("Bank", "Login", "Username", "alice", "New", "n");
    tab->refresh_data(id);
    tab->value_edit->setPlainText("unsaved edit");
    QSignalSpy status(tab.get(), &DataTab::status_message);
    answers.press(QMessageBox::Yes);
    tab->copy_button->click();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Entry Already Exists");
    ASSERT_EQ(tab->records.size(), 2);
    ASSERT_TRUE(tab->selected_record_id.has_value());
    EXPECT_NE(*tab->selected_record_id, id);
    const LorvanRecord* copy = tab->records.find(*tab->selected_record_id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->value, "alice");
    EXPECT_EQ(copy->status, "New");
    EXPECT_EQ(tab->value_edit->toPlainText(), "alice");
    EXPECT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].toString(), "Entry copied and selected for editing.");
}

TEST_F(DataTabTest, UpdateSavesTheFormOrReportsWhatWentWrong) {
    const qint64 id = store.add("Bank", "Login", "Username", "alice");
    tab->refresh_data(id);
    QSignalSpy status(tab.get(), &DataTab::status_message);

    // A blank value is refused with only "Value" named, and the editor keeps the blank text.
    tab->value_edit->setPlainText("  ");
    answers.press(QMessageBox::Ok);
    tab->update_button->click();
    EXPECT_EQ(answers.seen().back().title, "Update Entry");
    EXPECT_EQ(answers.seen().back().text, "Enter a value for: Value.");
    EXPECT_EQ(answers.seen().back().icon, QMessageBox::Warning);
    EXPECT_EQ(tab->value_edit->toPlainText(), "  ");

    // A value with outer spaces is saved trimmed and the form reloads the stored "bob".
    tab->value_edit->setPlainText("  bob  ");
    tab->update_button->click();
    EXPECT_EQ(tab->selected_record_id, id);
    EXPECT_EQ(tab->value_edit->toPlainText(), "bob");
    EXPECT_EQ(tab->records.find(id)->value, "bob");
    EXPECT_EQ(status.last()[0].toString(), "Entry updated successfully.");

    // Removed elsewhere meanwhile.
    ASSERT_TRUE(store.service.delete_entry(id));
    answers.press(QMessageBox::Ok);
    tab->update_button->click();
    EXPECT_EQ(answers.seen().back().title, "Entry Not Found");
    EXPECT_EQ(answers.seen().back().text, "The selected entry no longer exists.");
    EXPECT_TRUE(tab->records.empty());
    EXPECT_EQ(status.size(), 1);
}

// For each awkward text, pressing Update with no edits must store value and notes unchanged, so
// loading into the form and reading back alters nothing.
TEST_F(DataTabTest, UpdateWithoutAnEditStoresValueAndNotesExactly) {
    const auto texts = testing::awkward_texts();
    for (const auto& [name, text] : texts) store.add("E", "M", name, text, "Active", text);
    tab->refresh_data();
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        click_row(*tab, shown_row_of(*tab, "Key", name));
        ASSERT_TRUE(tab->selected_record_id.has_value());
        const qint64 id = *tab->selected_record_id;
        tab->update_button->click();
        const std::vector<LorvanRecord> stored = store.service.list_entries();
        const auto entry = std::find_if(stored.begin(), stored.end(),
                                        [id](const LorvanRecord& r) { return r.record_id == id; });
        ASSERT_NE(entry, stored.end());
        EXPECT_TRUE(testing::same_text(entry->value, text));
        EXPECT_TRUE(testing::same_text(entry->notes, text));
    }
    EXPECT_TRUE(answers.seen().empty());
}

// The user types `text` into `widget`, one character at a time, as the
// keyboard sends it (QTest::keyClicks accepts ASCII only).
void type_characters(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// A typed no-break space stays, Shift+Enter is saved as a line feed, and in the pasted notes CR LF
// becomes one line feed while the no-break space and line separator stay.
TEST_F(DataTabTest, NewStoresTypedAndPastedSeparatorsAsTheyWere) {
    tab->refresh_data();
    tab->main_category_combo->setEditText("Bank");
    tab->subcategory1_combo->setEditText("Login");
    tab->key_combo->setEditText("Password");
    type_characters(tab->value_edit, QStringLiteral("pa\u00A0ss"));
    // Shift+Enter, a line break inside the paragraph for Qt, is saved as a
    // line feed as before.
    QTest::keyClick(tab->value_edit, Qt::Key_Return, Qt::ShiftModifier);
    type_characters(tab->value_edit, QStringLiteral("2"));
    // Pasted: CR LF becomes a paragraph break like Enter.
    tab->notes_edit->insertPlainText(QStringLiteral("a\u00A0b\u2028c\r\nd"));
    tab->insert_button->click();
    const std::vector<LorvanRecord> stored = store.service.list_entries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(testing::same_text(stored[0].value, QStringLiteral("pa\u00A0ss\n2")));
    EXPECT_TRUE(testing::same_text(stored[0].notes, QStringLiteral("a\u00A0b\u2028c\nd")));
    EXPECT_TRUE(answers.seen().empty());
}

// No keeps the entry; Yes deletes it, clears the form and sends one status message.
TEST_F(DataTabTest, DeleteAsksAndClearsTheForm) {
    const qint64 id = store.add("Bank", "Login", "Username", "alice");
    tab->refresh_data(id);
    QSignalSpy status(tab.get(), &DataTab::status_message);

    answers.press(QMessageBox::No);
    tab->delete_button->click();
    EXPECT_EQ(answers.seen().back().title, "Delete Entry");
    EXPECT_EQ(answers.seen().back().text, "Delete the selected entry?\n\nThis action cannot be undone.");
    EXPECT_EQ(answers.seen().back().icon, QMessageBox::Question);
    EXPECT_EQ(tab->records.size(), 1);

    answers.press(QMessageBox::Yes);
    tab->delete_button->click();
    EXPECT_TRUE(tab->records.empty());
    EXPECT_EQ(tab->main_category_combo->currentText(), "");
    EXPECT_EQ(tab->value_edit->toPlainText(), "");
    EXPECT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].toString(), "Entry deleted successfully.");
}

// ------------------------------------------------------------------- CSV ---

// The save or open dialog: the user types `name` into its file name field
// and confirms.
ModalAnswerer::Action choose_file(const QString& name) {
    return [name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(name);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept, as its button runs it
    };
}

// Export asks first, showing the record count, with No as default. A ".txt" name is saved as
// "keys.csv", and the file holds the real values, not the grid's masks.
TEST_F(DataTabTest, ExportWritesRealValuesUnderAForcedCsvName) {
    store.add("Home", "WiFi", "WiFi key", "p@ss, \"quoted\"\r\nline");
    store.add("Home", "Mail", "Username", " alice ");
    tab->refresh_data();
    // HOME points into the temporary directory, so "~" in a chosen name stays inside it.
    testing::ScopedEnv home("HOME", store.dir.path().c_str());
    QSignalSpy status(tab.get(), &DataTab::status_message);

    const auto target = store.dir / "exports" / "keys.csv";
    std::filesystem::create_directories(target.parent_path());
    answers.press(QMessageBox::Yes)
        .then(choose_file(file_ops::to_qstring(store.dir / "exports" / "keys.txt")));
    tab->export_all_button->click();
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[0].title, "Export All Data");
    EXPECT_EQ(answers.seen()[0].text,
              "Export 2 records to an unencrypted CSV file?\n\nThe exported data will be readable, including "
              "values "
              "that are masked in the grid. Store the CSV file securely.");
    EXPECT_EQ(answers.seen()[0].default_button, "&No");
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].toString(), "Exported 2 rows to " + file_ops::to_qstring(target) + ".");
    const std::string bytes = testing::read_file(target);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    // Commas, doubled quotes and a CR LF inside one quoted field.
    EXPECT_NE(bytes.find("\"p@ss, \"\"quoted\"\"\r\nline\""), std::string::npos);
    EXPECT_NE(bytes.find(",Username,alice,"), std::string::npos);

    // Forcing the suffix onto an existing file asks first; No keeps it.
    tab->text_search->setText("user");
    answers.press(QMessageBox::Yes)
        .then(choose_file(file_ops::to_qstring(store.dir / "exports" / "keys")))
        .press(QMessageBox::No);
    tab->export_visible_button->click();
    EXPECT_EQ(answers.seen().back().title, "Export Visible Data");
    EXPECT_EQ(answers.seen().back().text, "keys.csv already exists.\nDo you want to replace it?");
    EXPECT_EQ(answers.seen().back().default_button, "&No");
    EXPECT_EQ(testing::read_file(target), bytes);
    EXPECT_EQ(status.size(), 1);

    // "~" is the home directory; a missing folder is created; ".CSV" stays.
    answers.press(QMessageBox::Yes).then(choose_file("~/new folder/Visible.CSV"));
    tab->export_visible_button->click();
    const auto visible = store.dir / "new folder" / "Visible.CSV";
    ASSERT_EQ(status.size(), 2);
    EXPECT_EQ(status[1][0].toString(), "Exported 1 rows to " + file_ops::to_qstring(visible) + ".");
    EXPECT_EQ(testing::read_file(visible).find("WiFi key"), std::string::npos);
}

// Each malformed file is read directly and the exception text returned; "" means the file was
// accepted.
TEST(DataTabCsv, ReaderMessagesOfTheKeyValueFile) {
    TempDir dir;
    const std::string head =
        "ID,Entity,Main Category,Sub Category,Sub Category 2,Key,Value,Notes,Created,Updated,Status\r\n";
    const std::string row = "1,E,M,,,K,V,,,,Active\r\n";
    const auto outcome = [&](const std::string& name, const std::string& bytes) -> std::string {
        const auto path = dir / name;
        testing::write_file(path, bytes);
        try {
            DataTab::_read_import_csv(path);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    EXPECT_EQ(
        outcome("header.csv", "ID,Entity\r\n"),
        "The CSV headings do not match a Lorvan data export.\n\nExpected: ID, Entity, Main Category, Sub "
        "Category, Sub Category 2, Key, Value, Notes, Created, Updated, Status");
    // Heading and first row are rows 2 and 3 after the blank line counts as row 3; hence the short
    // row is 4, with 10 fields.
    EXPECT_EQ(outcome("fields.csv", head + row + "\r\n2,E,M,,,K,V,,,\r\n"),
              "CSV row 4 has 10 fields; expected 11.");
    // A file holding only those three bytes counts as empty.
    EXPECT_EQ(outcome("empty.csv", "\xEF\xBB\xBF"), "The CSV file is empty.");
    EXPECT_EQ(outcome("id.csv", head + "4.2,E,M,,,K,V,,,,\r\n"), "CSV row 2: ID must be an integer.");
    // One above the largest signed 64-bit value, so it cannot be read as an integer.
    EXPECT_EQ(outcome("big_id.csv", head + "9223372036854775808,E,M,,,K,V,,,,\r\n"),
              "CSV row 2: ID must be an integer.");

    // 100,000 rows plus a trailing blank line are accepted, so blank lines do not count toward the
    // limit, while one more data row is refused.
    std::string rows = head;
    rows.reserve(head.size() + 100001 * 24);
    for (int i = 1; i <= 100000; ++i) rows += std::to_string(i) + ",E,M,,,K,V,,,,Active\r\n";
    EXPECT_EQ(outcome("limit.csv", rows + "\r\n"), "");
    EXPECT_EQ(outcome("over.csv", rows + "100001,E,M,,,K,V,,,,Active\r\n"),
              "The CSV file exceeds the 100,000-row import limit.");

    const auto large = dir / "large.csv";
    {
        std::ofstream out(large, std::ios::binary);
        out << head;
    }
    // 52428801 is 50 × 1024 × 1024 + 1, one byte over the limit. The error is about size, so size
    // is checked before the zero padding is parsed.
    std::filesystem::resize_file(large, 52428801);
    try {
        DataTab::_read_import_csv(large);
        FAIL() << "no error";
    } catch (const InvalidArgument& e) {
        EXPECT_STREQ(e.what(), "The CSV file exceeds the 50 MB import limit.");
    }
    try {
        // A missing file raises FileNotFoundError naming the path.
        DataTab::_read_import_csv(dir / "none.csv");
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "The selected CSV file does not exist: " + file_ops::to_qstring(dir / "none.csv"));
    }
}

TEST_F(DataTabTest, ExportResetImportRoundTripKeepsRowsAndIds) {
    store.add("Bank", "Login", "Username", "alice", "Active", "two\nlines");
    store.add("Bank", "Login", "Password", "p, \"w\"", "");
    const qint64 gone = store.add("Temp", "X", "k", "v");
    store.add(QString::fromUtf8("Caf\xC3\xA9 \xF0\x9F\x8D\xB5"), "Menu", "Code", "  padded  ", "Review", "",
              "Sub");
    // Deleting the third entry leaves a gap in the IDs, which the import must keep.
    ASSERT_TRUE(store.service.delete_entry(gone));  // leaves a gap in the IDs
    tab->refresh_data();
    const std::vector<LorvanRecord> before = tab->records.list();
    const auto file = store.dir / "all.csv";
    answers.press(QMessageBox::Yes).then(choose_file(file_ops::to_qstring(file)));
    tab->export_all_button->click();
    ASSERT_TRUE(std::filesystem::exists(file));

    // The view is reset, the database emptied and a new password set, so the import goes into an
    // empty, unlocked store.
    tab->reset_view();
    store.database.reset();
    store.security.set_password(QStringLiteral("another password"));
    tab->refresh_data();
    ASSERT_TRUE(tab->records.empty());

    QSignalSpy status(tab.get(), &DataTab::status_message);
    // Queued in order: the file choice, the "Import Data" button of the question, and OK on the
    // result box.
    answers.then(choose_file(file_ops::to_qstring(file))).press_text("Import Data").press(QMessageBox::Ok);
    tab->import_data_button->click();
    ASSERT_EQ(answers.seen().size(), 5u);  // export question and dialog, import dialog, question, result
    const auto& confirm = answers.seen()[3];
    EXPECT_EQ(confirm.title, "Import Data");
    EXPECT_EQ(confirm.text, "Import 3 records from this CSV file?");
    EXPECT_EQ(confirm.informative_text,
              "Existing database records: 0\nDuplicates detected: 0\n\nOriginal record IDs will be preserved "
              "because the database is empty.\n\nThe CSV file is unencrypted and should be stored securely.");
    EXPECT_EQ(confirm.default_button, "Import Data");
    EXPECT_EQ(answers.seen()[4].title, "Data Import Complete");
    EXPECT_EQ(answers.seen()[4].text, "Imported records: 3\nSkipped duplicates: 0");
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].toString(), "Imported 3 records from " + file_ops::to_qstring(file) + ".");

    const std::vector<LorvanRecord> after = tab->records.list();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        LorvanRecord expected = before[i];
        // Every other field, including the ID, must come back as it was exported.
        expected.value = text_rules::strip(expected.value);  // the import trims outer white space
        EXPECT_EQ(after[i], expected) << i;
    }
}

TEST_F(DataTabTest, ImportWithDuplicatesOffersTheChoice) {
    store.add("Bank", "Login", "Username", "alice");
    tab->refresh_data();
    const auto file = store.dir / "in.csv";
    // Row 7 differs from the stored entry only in case and outer blanks, so it counts as a
    // duplicate. Because the store is not empty, new IDs are assigned.
    testing::write_file(
        file,
        "ID,Entity,Main Category,Sub Category,Sub Category 2,Key,Value,Notes,Created,Updated,Status\n"
        "7, bank ,LOGIN,,,username,x,,,,\n"
        "8,Shop,Login,,,Email,y,,,,\n");
    QSignalSpy status(tab.get(), &DataTab::status_message);

    // Cancel, which is also the Escape button, imports nothing and sends no status message.
    answers.then(choose_file(file_ops::to_qstring(file))).press(QMessageBox::Cancel);
    tab->import_data_button->click();
    const auto& confirm = answers.seen()[1];
    EXPECT_EQ(confirm.buttons.size(), 3u);
    EXPECT_EQ(confirm.default_button, "Import and Skip Duplicates");
    EXPECT_EQ(confirm.escape_button, "Cancel");
    EXPECT_NE(confirm.informative_text.indexOf("Duplicates detected: 1"), -1);
    EXPECT_NE(confirm.informative_text.indexOf("New record IDs will be assigned"), -1);
    EXPECT_EQ(tab->records.size(), 1);
    EXPECT_EQ(status.size(), 0);

    // Skipping imports only row 8. Importing all rows then adds both, duplicates included, for
    // four entries.
    answers.then(choose_file(file_ops::to_qstring(file)))
        .press_text("Import and Skip Duplicates")
        .press(QMessageBox::Ok);
    tab->import_data_button->click();
    EXPECT_EQ(tab->records.size(), 2);
    EXPECT_EQ(answers.seen().back().text, "Imported records: 1\nSkipped duplicates: 1");
    EXPECT_EQ(status.last()[0].toString(),
              "Imported 1 records from " + file_ops::to_qstring(file) + ". Skipped 1 duplicates.");

    answers.then(choose_file(file_ops::to_qstring(file)))
        .press_text("Import All Rows")
        .press(QMessageBox::Ok);
    tab->import_data_button->click();
    EXPECT_EQ(tab->records.size(), 4);
    EXPECT_EQ(answers.seen().back().text, "Imported records: 2\nSkipped duplicates: 0");
    EXPECT_EQ(status.last()[0].toString(), "Imported 2 records from " + file_ops::to_qstring(file) + ".");
}

TEST_F(DataTabTest, ImportFailuresChangeNothing) {
    tab->refresh_data();
    const QString head =
        "ID,Entity,Main Category,Sub Category,Sub Category 2,Key,Value,Notes,Created,Updated,Status\r\n";
    struct Case {
        std::string name;
        QString content;
        QString title;
        QString text;
    } cases[] = {
        {"headings.csv", head, "No Data to Import", "The CSV file contains headings but no data rows."},
        {"blank.csv", head + ",,,,\r\n\r\n", "No Data to Import",
         "The CSV file contains headings but no data rows."},
        {"rows.csv", head + "1,E,M,,,K,V,,,,\r\n2,E,M,,,K,V\r\n", "Data Import Failed",
         "The CSV file was not imported. No database changes were made.\n\nCSV row 3 has 7 fields; expected "
         "11."},
        {"service.csv", head + "1,E,M,,,K,V,,,,\r\n1,E,M,,,K2,V,,,,\r\n", "Data Import Failed",
         "The CSV file was not imported. No database changes were made.\n\nCSV row 3: ID 1 is repeated."},
        {"largest.csv", head + "9223372036854775807,E,M,,,K,V,,,,\r\n", "Data Import Failed",
         "The CSV file was not imported. No database changes were made.\n\nCSV row 2: ID 9223372036854775807 "
         "is too large."},
        {"quote.csv", head + "1,E,M,,,K,\"V\"x,,,,\r\n", "Data Import Failed", ""},
    };
    // Each case imports a failing file and checks the box title; the quote case checks only its
    // title.
    for (const Case& c : cases) {
        const auto path = store.dir / c.name;
        testing::write_file(path, c.content.toStdString());
        answers.then(choose_file(file_ops::to_qstring(path))).press(QMessageBox::Ok);
        tab->import_data_button->click();
        EXPECT_EQ(answers.seen().back().title, c.title) << c.name;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(answers.seen().back().text, c.text) << c.name;
        }
    }
    // None of the failing files added an entry.
    EXPECT_TRUE(store.service.list_entries().empty());

    // A failing insert rolls the whole import back: an entry added while the
    // question was open takes ID 1, which the file's first row keeps.
    const auto path = store.dir / "clash.csv";
    testing::write_file(path, (head + "2,E,M,,,A,V,,,,\r\n1,E,M,,,B,V,,,,\r\n").toStdString());
    answers.then(choose_file(file_ops::to_qstring(path)))
        .then([this](QWidget* modal) {
            store.add("Other", "X", "Y", "Z");
            qobject_cast<QMessageBox*>(modal)->defaultButton()->click();
        })
        .press(QMessageBox::Ok);
    tab->import_data_button->click();
    EXPECT_EQ(answers.seen().back().title, "Data Import Failed");
    EXPECT_TRUE(
        answers.seen().back().text.startsWith("The import was rolled back and no records were added.\n\n"));
    const auto stored = store.service.list_entries();
    // Only the entry added during the question remains.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].key, "Y");
}

}  // namespace
}  // namespace lorvan

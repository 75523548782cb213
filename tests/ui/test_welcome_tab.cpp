/*
 * Tests WelcomeTab, which shows an application-information card, a padlock indicator and a
 * security button, all of which follow the database's encryption state. The fixture opens a new
 * database in a temporary directory, initialises it before each test and builds a SecurityService
 * over it. expect_state compares the button, the padlock and every row against freshly read
 * get_application_info values, with the database rows hidden and emptied unless the database is
 * unlocked. The tests move the state with create_encrypted, lock and unlock, and call refresh()
 * after each change.
 */
#include "ui/welcome_tab.h"

#include "app_info.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "temp_dir.h"
#include "ui/padlock_indicator.h"
#include "qt_printers.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace lorvan;

namespace {

const QString PASSWORD = "correct horse battery";

// The exact style sheet expected on the button, whitespace included, since it is compared with
// EXPECT_EQ. %1 is the normal background and border colour, %2 the hover colour and %3 the pressed
// colour.
QString button_sheet(const char* background, const char* hover, const char* pressed) {
    return QString(
               "\n            QPushButton {\n                background-color: %1;\n                color: "
               "#FFFFFF;\n                border: 1px solid %1;\n                border-radius: 7px;\n       "
               " "
               "        font-weight: bold;\n                padding: 10px 24px;\n            }\n            "
               "QPushButton:hover {\n                background-color: %2;\n                border-color: "
               "%2;\n            }\n            QPushButton:pressed {\n                background-color: "
               "%3;\n                border-color: %3;\n                padding-top: 9px;\n                "
               "padding-bottom: 7px;\n            }\n            ")
        .arg(background, hover, pressed);
}

// The members are initialised in declaration order: the database path comes from dir, and security
// is built over database.
class WelcomeTabTest : public ::testing::Test {
protected:
    lorvan::testing::TempDir dir;
    Database database{dir / "lorvan.db"};
    SecurityService security{database};

    // Each test starts from a database that has been initialised but has no encryption password.
    void SetUp() override { database.initialize(); }

    // Row label -> (name label, value label).
    std::pair<QLabel*, QLabel*> row(const WelcomeTab& tab, const QString& label) {
        return tab.information_rows.value(label);
    }

    // Besides the button and the padlock, each value row is checked against get_application_info
    // as read at this moment, so a stale value in the tab shows up as a failure.
    void expect_state(const WelcomeTab& tab, const char* state, bool unlocked, const QString& text,
                      const QString& tool_tip, const QString& sheet) {
        EXPECT_EQ(tab.security_button->text(), text) << state;
        EXPECT_EQ(tab.security_button->toolTip(), tool_tip) << state;
        EXPECT_EQ(tab.security_button->styleSheet(), sheet) << state;
        EXPECT_FALSE(tab.security_button->isHidden()) << state;
        EXPECT_EQ(tab.padlock_indicator->is_unlocked(), unlocked) << state;
        const auto values = get_application_info(database, security);
        for (const auto& [label, value] : values) {
            const auto [name_label, value_label] = row(tab, label);
            const bool database_row = DATABASE_INFORMATION_FIELDS.contains(label);
            // Rows outside DATABASE_INFORMATION_FIELDS stay visible in every state. Database rows
            // appear only while the database is unlocked, and while hidden their text is also
            // cleared.
            const bool shown = unlocked || !database_row;
            EXPECT_EQ(name_label->isHidden(), !shown) << state << " " << label.toStdString();
            EXPECT_EQ(value_label->isHidden(), !shown) << state << " " << label.toStdString();
            EXPECT_EQ(value_label->text(), shown ? value : QString()) << state << " " << label.toStdString();
        }
    }
};

}  // namespace

// Walks the states in turn: not configured, unlocked, locked, locked again, then unlocked again,
// checking the button's text, tooltip and colours at each step.
TEST_F(WelcomeTabTest, ButtonAndRowsFollowTheSecurityState) {
    WelcomeTab tab(database, security);
    expect_state(tab, "not configured", false, "SET NEW PASSWORD", "Set the database encryption password",
                 button_sheet("#0D6EFD", "#0B5ED7", "#0A58CA"));
    // Shown while the padlock is locked, so "Encryption" is not one of the database-only rows.
    EXPECT_EQ(row(tab, "Encryption").second->text(), "Password not configured");

    // create_encrypted leaves the database unlocked, which is the state the checks after the
    // refresh expect.
    database.create_encrypted(PASSWORD);
    database.execute(
        "INSERT INTO notes_events (ne_mainCategory, ne_subCategory, ne_eventNote) "
        "VALUES ('Work', 'Calls', 'Call Anna')");
    tab.refresh();
    expect_state(tab, "unlocked", true, "LOCK", "Lock the encrypted database",
                 button_sheet("#DC3545", "#BB2D3B", "#B02A37"));
    // Counts the one row just inserted into notes_events.
    EXPECT_EQ(row(tab, "Stored entries").second->text(), "1");
    EXPECT_EQ(row(tab, "Schema version").second->text(), "7");

    database.lock();
    tab.refresh();
    expect_state(tab, "locked", false, "UNLOCK", "Unlock the encrypted database",
                 button_sheet("#198754", "#157347", "#146C43"));
    tab.refresh();  // a second refresh without a change leaves the page as it was
    expect_state(tab, "locked again", false, "UNLOCK", "Unlock the encrypted database",
                 button_sheet("#198754", "#157347", "#146C43"));

    // Values read afresh after the unlock.
    database.unlock(PASSWORD);
    database.execute(
        "INSERT INTO notes_events (ne_mainCategory, ne_subCategory, ne_eventNote) "
        "VALUES ('Home', 'Tap', 'Fix it')");
    tab.refresh();
    expect_state(tab, "unlocked again", true, "LOCK", "Lock the encrypted database",
                 button_sheet("#DC3545", "#BB2D3B", "#B02A37"));
    // The row inserted before the lock is still there after unlock, alongside the new one.
    EXPECT_EQ(row(tab, "Stored entries").second->text(), "2");
}

// Grid row 0 holds the heading. The 13 fields fill the rows below it: the seven application rows
// take grid rows 1 to 7, the divider takes row 8, and the six database rows take rows 9 to 14, so
// the counter ends at 15.
TEST_F(WelcomeTabTest, CardLayout) {
    WelcomeTab tab(database, security);
    auto* card = tab.findChild<QFrame*>("informationCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->minimumWidth(), 840);
    EXPECT_EQ(card->maximumWidth(), 1000);
    auto* grid = qobject_cast<QGridLayout*>(card->layout());
    ASSERT_NE(grid, nullptr);

    auto* heading = qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget());
    EXPECT_EQ(heading->text(), "Application Information");
    EXPECT_EQ(heading->font().pointSize(), 16);
    EXPECT_TRUE(heading->font().bold());

    // Seven application rows, the divider, then the database section.
    const auto info = get_application_info(database, security);
    ASSERT_EQ(info.size(), 13u);
    ASSERT_EQ(tab.value_labels.size(), 13u);
    int grid_row = 1;
    for (std::size_t i = 0; i < info.size(); ++i) {
        const QString& label = info[i].first;
        EXPECT_EQ(tab.value_labels[i].first, label);
        // The divider sits directly above the first database field and pushes the rows after it
        // down by one.
        if (label == DATABASE_SECTION_FIRST_FIELD) {
            EXPECT_EQ(grid_row, 8);
            auto* divider = grid->itemAtPosition(grid_row, 0)->widget();
            EXPECT_EQ(divider->objectName(), "informationSectionDivider");
            EXPECT_FALSE(divider->isHidden());
            ++grid_row;
        }
        const auto [name_label, value_label] = tab.information_rows.value(label);
        EXPECT_EQ(grid->itemAtPosition(grid_row, 0)->widget(), name_label);
        EXPECT_EQ(grid->itemAtPosition(grid_row, 1)->widget(), value_label);
        EXPECT_EQ(name_label->text(), label);
        EXPECT_TRUE(name_label->font().bold());
        // Field names cannot be selected with the mouse, while values can be selected and wrap.
        EXPECT_FALSE(name_label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(value_label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(value_label->wordWrap());
        ++grid_row;
    }
    EXPECT_EQ(grid_row, 15);

    // The brand panel holds exactly two labels, the name and the trademark sign.
    auto* brand = tab.findChild<QFrame*>("brandPanel");
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->minimumHeight(), 190);
    QStringList brand_texts;
    for (auto* label : brand->findChildren<QLabel*>()) brand_texts << label->text();
    EXPECT_EQ(brand_texts, QStringList({"Lorvan", "™"}));

    EXPECT_EQ(tab.padlock_indicator->objectName(), "padlockIndicator");
    EXPECT_EQ(tab.security_button->minimumSize(), QSize(260, 54));
    // The security button lives inside padlockArea together with the indicator.
    EXPECT_TRUE(tab.findChild<QWidget*>("padlockArea")->isAncestorOf(tab.security_button));
}

TEST_F(WelcomeTabTest, TheDatabaseNameIsPlainText) {
    database.create_encrypted(PASSWORD);
    // Markup and an image tag are written straight into the database name to check that the label
    // does not render them.
    database.execute("UPDATE app_metadata SET value = '<b>x</b><img src=y>' WHERE key = 'database_name'");
    database.lock();
    database.unlock(PASSWORD);
    WelcomeTab tab(database, security);
    QLabel* name = tab.information_rows.value("Database name").second;
    EXPECT_EQ(name->text(), "<b>x</b><img src=y>");
    // The plain text format makes the label show the tags as literal characters.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

// A 100-character name with no spaces, shown at the card's minimum width, must still wrap inside
// the card: the label is no narrower than its minimum hint, it does not pass the card's right
// edge, and it is tall enough for its wrapped height.
TEST_F(WelcomeTabTest, AValueWithNoPlaceToBreakWrapsInsideTheCard) {
    const QString name(100, 'W');
    database.create_encrypted(PASSWORD);
    // Bound as a parameter rather than spliced into the SQL text.
    database.execute("UPDATE app_metadata SET value = ? WHERE key = 'database_name'", {Value(name)});
    database.lock();
    database.unlock(PASSWORD);
    WelcomeTab tab(database, security);
    tab.show();
    // The card at its narrowest.
    tab.resize(tab.minimumSizeHint().width(), 1000);
    QApplication::processEvents();
    auto* card = tab.findChild<QFrame*>("informationCard");
    ASSERT_EQ(card->width(), INFORMATION_CARD_MINIMUM_WIDTH);

    QLabel* value = tab.information_rows.value("Database name").second;
    EXPECT_LE(value->minimumSizeHint().width(), value->width());
    EXPECT_LE(value->geometry().right(), card->contentsRect().right());
    EXPECT_LE(value->heightForWidth(value->width()), value->height());
    // The breaks are for the eye only.
    EXPECT_EQ(QString(value->text()).remove(QChar(0x200B)), name);
    // Screen readers get the name without the zero-width spaces.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(value)->text(QAccessible::Name), name);
}

// The panel and card sheets are chosen from the palette when the tab is built. A light window
// gives fixed colours; a dark one gives sheets that use palette roles, and a later palette change
// followed by refresh() leaves them as they were.
TEST_F(WelcomeTabTest, ThemeIsChosenOnceWhenTheTabIsBuilt) {
    const QPalette original = QApplication::palette();
    // Each call starts from the original palette, so only the Window colour differs between the
    // tabs.
    const auto set_window = [&](const QColor& color) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, color);
        QApplication::setPalette(palette);
    };

    set_window(QColor(240, 240, 240));
    WelcomeTab light(database, security);
    EXPECT_TRUE(light.findChild<QFrame*>("informationPanel")->styleSheet().contains("#D9E6EF"));
    EXPECT_TRUE(light.findChild<QFrame*>("informationCard")->styleSheet().contains("#BDD2E1"));

    set_window(QColor(40, 40, 40));
    WelcomeTab dark(database, security);
    const QString panel_sheet = dark.findChild<QFrame*>("informationPanel")->styleSheet();
    EXPECT_EQ(
        panel_sheet,
        "\n                QFrame#informationPanel {\n                    border: 1px solid "
        "palette(mid);\n                    border-radius: 10px;\n                    background-color: "
        "palette(base);\n                }\n                ");
    EXPECT_EQ(dark.findChild<QFrame*>("informationCard")->styleSheet(),
              "\n                QFrame#informationCard {\n                    border: 1px solid "
              "palette(midlight);\n                    border-radius: 8px;\n                    "
              "background-color: palette(button);\n                }\n                ");

    // A later light palette does not switch the dark tab's sheets.
    set_window(QColor(240, 240, 240));
    dark.refresh();
    EXPECT_EQ(dark.findChild<QFrame*>("informationPanel")->styleSheet(), panel_sheet);
    // Restores the application palette so later tests see the original.
    QApplication::setPalette(original);
}

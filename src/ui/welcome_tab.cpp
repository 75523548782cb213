/*
 * Builds the welcome tab: a brand panel with the application name, and an information panel with a
 * padlock, a security button and a card of application information. The card's rows are built once
 * from the labels that get_application_info returns. refresh() queries it again for the values,
 * hides and empties database rows while locked, inserts break points into overlong runs, and sets
 * the button's text and colours for the security state. The constructor builds both panels before
 * calling refresh(), which needs padlock_indicator, security_button and at least one entry in
 * value_labels.
 */
#include "ui/welcome_tab.h"

#include "app_info.h"
#include "app_paths.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "ui/padlock_indicator.h"
#include "ui/theme.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace lorvan {

namespace {

// A QLabel wraps only where the text allows a line break, so a run without one
// (a database name of 100 letters, the file name made of it) would reach past
// the card and be cut off. A run wider than `width` gets a zero-width space
// between its characters, for display only, so that it breaks where it must.
QString with_breaks_in_long_runs(const QString& text, const QFontMetrics& metrics, int width) {
    QString shown;
    // Line boundaries follow Unicode line-breaking rules; each run reaches from one break
    // opportunity to the next, trailing spaces included.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    // toNextBoundary gives -1 once no boundary is left, which ends the loop.
    for (qsizetype end = breaks.toNextBoundary(); end > 0; end = breaks.toNextBoundary()) {
        const QString run = text.mid(start, end - start);
        start = end;
        // A run that fits is copied unchanged, so the result equals the input when no run is too
        // wide; refresh() relies on that equality.
        if (metrics.horizontalAdvance(run) <= width) {
            shown += run;
            continue;
        }
        // Grapheme boundaries keep surrogate pairs and combining marks with their base character:
        // an over-wide run "abc" becomes "a", U+200B, "b", U+200B, "c".
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
        qsizetype from = 0;
        for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
            // No break is put before the run's first character, since a line break is already
            // allowed there.
            if (from > 0) shown += QChar(u'\u200B');
            shown += QStringView(run).mid(from, to - from);
            from = to;
        }
    }
    return shown;
}

}  // namespace

// The panels are built first; refresh() then fills in every value and the button's state.
WelcomeTab::WelcomeTab(Database& database_, SecurityService& security_)
    : QWidget(nullptr), database(database_), security(security_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    layout->addWidget(_create_brand_panel(), 0);
    layout->addWidget(_create_information_panel(), 0);
    layout->addStretch();
    refresh();
}

QFrame* WelcomeTab::_create_brand_panel() {
    auto* frame = new QFrame();
    frame->setObjectName(QStringLiteral("brandPanel"));
    frame->setMinimumHeight(190);
    // The palette() references resolve against the frame's palette, so the frame follows light and
    // dark themes.
    frame->setStyleSheet(QStringLiteral(R"(
            QFrame#brandPanel {
                background-color: palette(alternate-base);
                border: 2px solid palette(highlight);
                border-radius: 14px;
            }
            )"));

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(3);
    title_row->addStretch();

    auto* title = new QLabel(APP_NAME);
    title->setTextFormat(Qt::PlainText);
    QFont title_font;
    title_font.setPointSize(48);
    title_font.setBold(true);
    title->setFont(title_font);
    title_row->addWidget(title);

    auto* trademark = new QLabel(QStringLiteral("™"));
    QFont trademark_font;
    trademark_font.setPointSize(18);
    trademark_font.setBold(true);
    trademark->setFont(trademark_font);
    // Held at the top of the row and pushed down a little, like a superscript.
    trademark->setContentsMargins(0, 15, 0, 0);
    title_row->addWidget(trademark, 0, Qt::AlignTop);

    title_row->addStretch();
    layout->addLayout(title_row);
    return frame;
}

QFrame* WelcomeTab::_create_information_panel() {
    auto* panel = new QFrame();
    panel->setObjectName(QStringLiteral("informationPanel"));
    // Tested before the frame has a parent, so it reads the application's palette.
    if (is_light_theme(*panel)) {
        panel->setStyleSheet(QStringLiteral(R"(
                QFrame#informationPanel {
                    border: 1px solid #6F8798;
                    border-radius: 10px;
                    background-color: #D9E6EF;
                }
                )"));
    } else {
        panel->setStyleSheet(QStringLiteral(R"(
                QFrame#informationPanel {
                    border: 1px solid palette(mid);
                    border-radius: 10px;
                    background-color: palette(base);
                }
                )"));
    }

    auto* panel_layout = new QHBoxLayout(panel);
    panel_layout->setContentsMargins(18, 18, 18, 18);
    panel_layout->setSpacing(0);

    auto* padlock_area = new QWidget();
    padlock_area->setObjectName(QStringLiteral("padlockArea"));
    auto* padlock_layout = new QVBoxLayout(padlock_area);
    padlock_layout->setContentsMargins(0, 0, 0, 0);
    padlock_layout->setSpacing(18);
    padlock_layout->addStretch();
    padlock_indicator = new PadlockIndicator();
    padlock_layout->addWidget(padlock_indicator, 0, Qt::AlignHCenter);
    security_button = new QPushButton();
    security_button->setMinimumSize(260, 54);
    QFont button_font = security_button->font();
    button_font.setPointSize(14);
    button_font.setBold(true);
    security_button->setFont(button_font);
    padlock_layout->addWidget(security_button, 0, Qt::AlignHCenter);
    padlock_layout->addStretch();
    // The padlock area takes all the spare width; the card keeps within its width limits and sits
    // at the right.
    panel_layout->addWidget(padlock_area, 1);

    auto* information_card = new QFrame();
    information_card->setObjectName(QStringLiteral("informationCard"));
    // refresh() derives the value column's narrowest width from this minimum.
    information_card->setMinimumWidth(INFORMATION_CARD_MINIMUM_WIDTH);
    information_card->setMaximumWidth(INFORMATION_CARD_MAXIMUM_WIDTH);
    if (is_light_theme(*information_card)) {
        information_card->setStyleSheet(QStringLiteral(R"(
                QFrame#informationCard {
                    border: 1px solid #5F7789;
                    border-radius: 8px;
                    background-color: #BDD2E1;
                }
                )"));
    } else {
        information_card->setStyleSheet(QStringLiteral(R"(
                QFrame#informationCard {
                    border: 1px solid palette(midlight);
                    border-radius: 8px;
                    background-color: palette(button);
                }
                )"));
    }
    panel_layout->addWidget(information_card, 0, Qt::AlignRight);

    auto* grid = new QGridLayout(information_card);
    grid->setContentsMargins(24, 14, 24, 14);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    // The value column takes the card's spare width; names keep their own width.
    grid->setColumnStretch(1, 1);

    auto* heading = new QLabel(QStringLiteral("Application Information"));
    QFont heading_font = heading->font();
    heading_font.setPointSize(16);
    heading_font.setBold(true);
    heading->setFont(heading_font);
    heading->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The heading spans both columns.
    grid->addWidget(heading, 0, 0, 1, 2);

    // Only the labels matter here; refresh() fills the values.
    int grid_row = 1;
    for (const auto& [label, value] : get_application_info(database, security)) {
        // The cast marks the unused binding as deliberate.
        static_cast<void>(value);
        // The divider takes a grid row of its own, so this label's row comes one lower.
        if (label == DATABASE_SECTION_FIRST_FIELD) {
            auto* section_divider = new QFrame();
            section_divider->setObjectName(QStringLiteral("informationSectionDivider"));
            section_divider->setFrameShape(QFrame::HLine);
            section_divider->setFrameShadow(QFrame::Sunken);
            grid->addWidget(section_divider, grid_row, 0, 1, 2);
            ++grid_row;
        }
        auto* name_label = new QLabel(label);
        QFont name_font = name_label->font();
        name_font.setBold(true);
        name_label->setFont(name_font);
        name_label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        grid->addWidget(name_label, grid_row, 0);

        // Values include the user's database name: plain text, never markup.
        auto* value_display = new QLabel();
        value_display->setTextFormat(Qt::PlainText);
        value_display->setWordWrap(true);
        value_display->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Selectable, so the user can copy a value.
        value_display->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value_display, grid_row, 1);

        // value_labels keeps the build order for refresh(); information_rows finds a row's pair of
        // labels by its label, and a repeated label replaces the earlier pair there.
        value_labels.emplace_back(label, value_display);
        information_rows.insert(label, {name_label, value_display});
        ++grid_row;
    }
    return panel;
}

void WelcomeTab::refresh() {
    padlock_indicator->set_unlocked(security.is_unlocked());

    // A label missing from this query reads as an empty string below, through the map's
    // operator[].
    std::map<QString, QString> values;
    for (const auto& [label, value] : get_application_info(database, security)) {
        values[label] = value;
    }

    // The narrowest the value column gets: the card at its minimum width, less
    // its border, its margins, the gap between the columns and the widest row name.
    int name_width = 0;
    for (const auto& [label, value_display] : value_labels) {
        // The widest row name decides where the value column starts, whether or not that row is
        // shown.
        name_width = std::max(name_width, information_rows.value(label).first->sizeHint().width());
    }
    // The first value label's parent is the card, because adding a widget to a layout reparents it
    // to the layout's widget.
    const auto* card = static_cast<const QFrame*>(value_labels.front().second->parentWidget());
    const auto* grid = static_cast<const QGridLayout*>(card->layout());
    const QMargins margins = grid->contentsMargins();
    // If frameWidth() were 1 and the widest name 120 px, the value column would get the minimum
    // width less 2 + 24 + 24 + 24 + 120, that is 194 px.
    const int value_width = INFORMATION_CARD_MINIMUM_WIDTH - 2 * card->frameWidth() - margins.left() -
                            margins.right() - grid->horizontalSpacing() - name_width;

    for (const auto& [label, value_display] : value_labels) {
        // A database row is emptied as well as hidden, so no stale value lingers in it.
        const bool row_visible = security.is_unlocked() || !DATABASE_INFORMATION_FIELDS.contains(label);
        QLabel* name_label = information_rows.value(label).first;
        name_label->setVisible(row_visible);
        value_display->setVisible(row_visible);
        const QString value = row_visible ? values[label] : QString();
        // Breaks are placed for the narrowest value column, so a value fits even at the card's
        // minimum width.
        const QString shown = with_breaks_in_long_runs(value, value_display->fontMetrics(), value_width);
        value_display->setText(shown);
        // Screen readers get the value itself, without the breaks.
        value_display->setAccessibleName(shown == value ? QString() : value);
    }

    // Not-configured is tested first, so it wins over is_unlocked().
    if (!security.is_configured()) {
        security_button->setText(QStringLiteral("SET NEW PASSWORD"));
        security_button->setToolTip(QStringLiteral("Set the database encryption password"));
        // The three colours are the background, the hover colour and the pressed colour.
        _set_security_button_colors(QStringLiteral("#0D6EFD"), QStringLiteral("#0B5ED7"),
                                    QStringLiteral("#0A58CA"));
    } else if (security.is_unlocked()) {
        security_button->setText(QStringLiteral("LOCK"));
        security_button->setToolTip(QStringLiteral("Lock the encrypted database"));
        _set_security_button_colors(QStringLiteral("#DC3545"), QStringLiteral("#BB2D3B"),
                                    QStringLiteral("#B02A37"));
    } else {
        security_button->setText(QStringLiteral("UNLOCK"));
        security_button->setToolTip(QStringLiteral("Unlock the encrypted database"));
        _set_security_button_colors(QStringLiteral("#198754"), QStringLiteral("#157347"),
                                    QStringLiteral("#146C43"));
    }
    security_button->setVisible(true);
}

void WelcomeTab::_set_security_button_colors(const QString& background, const QString& hover,
                                             const QString& pressed) {
    // Each colour also sets the border, so the border matches the fill; the pressed state trims
    // the vertical padding.
    security_button->setStyleSheet(
        QStringLiteral("\n            QPushButton {\n                background-color: ") + background +
        QStringLiteral(";\n                color: #FFFFFF;\n                border: 1px solid ") +
        background +
        QStringLiteral(";\n                border-radius: 7px;\n                font-weight: bold;\n"
                       "                padding: 10px 24px;\n            }\n"
                       "            QPushButton:hover {\n                background-color: ") +
        hover + QStringLiteral(";\n                border-color: ") + hover +
        QStringLiteral(";\n            }\n            QPushButton:pressed {\n"
                       "                background-color: ") +
        pressed + QStringLiteral(";\n                border-color: ") + pressed +
        QStringLiteral(";\n                padding-top: 9px;\n                padding-bottom: 7px;\n"
                       "            }\n            "));
}

}  // namespace lorvan

#include "ui/database_name_dialog.h"

#include "errors.h"
#include "sqlite_helper.h"
#include "text_rules.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QValidator>

namespace lorvan {

namespace {

QLabel* wrapped_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

constexpr qsizetype NAME_FIELD_MAX_CHARACTERS = 100;

// Where the code point that ends at `end` begins.
qsizetype code_point_start(const QString& text, qsizetype end) {
    if (end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate()) return end - 2;
    return end - 1;
}

// Holds the field to a number of characters counted as the store counts them,
// in code points. QLineEdit's own maximum counts UTF-16 units: it refuses the
// 51st emoji and can keep half of one, which the store then saves as "?".
// Like that maximum, it keeps what fits of a typed or pasted text: the code
// points just before the cursor, the ones last put in, are dropped.
class CodePointLimit : public QValidator {
public:
    CodePointLimit(qsizetype limit, QObject* parent) : QValidator(parent), limit_(limit) {}

    State validate(QString& input, int& pos) const override {
        qsizetype excess = text_rules::code_point_length(input) - limit_;
        qsizetype begin = pos;
        for (; excess > 0 && begin > 0; --excess) begin = code_point_start(input, begin);
        if (excess > 0) return Invalid;
        input.remove(begin, pos - begin);
        pos = static_cast<int>(begin);
        return Acceptable;
    }

private:
    qsizetype limit_;
};

}  // namespace

DatabaseNameDialog::DatabaseNameDialog(const QString& current_name, const QString& current_filename,
                                       QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Name Database"));
    setMinimumWidth(520);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped_label(
        QStringLiteral("Set the friendly name shown by Lorvan. You can also rename the database file to "
                       "match.")));

    auto* form = new QFormLayout();
    name_edit = new QLineEdit();
    name_edit->setValidator(new CodePointLimit(NAME_FIELD_MAX_CHARACTERS, name_edit));
    name_edit->setText(current_name);
    name_edit->setClearButtonEnabled(true);
    form->addRow(QStringLiteral("Database name:"), name_edit);

    // File names come from the file system: never let the label read them as markup.
    auto* current_filename_label = new QLabel(current_filename);
    current_filename_label->setTextFormat(Qt::PlainText);
    current_filename_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Current filename:"), current_filename_label);

    rename_file_check = new QCheckBox(QStringLiteral("Rename the database file to match this name"));
    rename_file_check->setChecked(false);
    form->addRow(QString(), rename_file_check);

    filename_preview = new QLabel();
    filename_preview->setTextFormat(Qt::PlainText);
    filename_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("New filename:"), filename_preview);
    layout->addLayout(form);

    layout->addWidget(wrapped_label(
        QStringLiteral("The database remains in the same application data folder. Existing records, "
                       "encryption, and backups are not changed.")));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &DatabaseNameDialog::_validate_and_accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(name_edit, &QLineEdit::textChanged, this, &DatabaseNameDialog::_refresh_preview);
    connect(rename_file_check, &QCheckBox::toggled, this, &DatabaseNameDialog::_refresh_preview);
    _refresh_preview();

    name_edit->selectAll();
    name_edit->setFocus();
}

QString DatabaseNameDialog::database_name() const { return text_rules::strip(name_edit->text()); }

bool DatabaseNameDialog::rename_file() const { return rename_file_check->isChecked(); }

void DatabaseNameDialog::_refresh_preview() {
    if (!rename_file_check->isChecked()) {
        filename_preview->setText(QStringLiteral("Filename unchanged"));
        return;
    }
    try {
        filename_preview->setText(Database::filename_for_display_name(database_name()));
    } catch (const InvalidArgument&) {
        // The reason is told when the user presses Save; the preview just stays empty.
        filename_preview->setText(QString());
    }
}

void DatabaseNameDialog::_validate_and_accept() {
    // The name is checked even when the file keeps its name: the store refuses it either way.
    try {
        static_cast<void>(Database::filename_for_display_name(database_name()));
    } catch (const InvalidArgument& error) {
        QMessageBox::warning(this, QStringLiteral("Database Name Required"), QString::fromUtf8(error.what()));
        return;
    }
    accept();
}

}  // namespace lorvan

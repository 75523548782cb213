#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace lorvan {

// Lets the user choose the database's display name and whether the file should be
// renamed to match. It previews the file name the store would derive and refuses to
// close with Save while the store would refuse the name. It changes nothing itself.
class DatabaseNameDialog : public QDialog {
    Q_OBJECT

public:
    DatabaseNameDialog(const QString& current_name, const QString& current_filename,
                       QWidget* parent = nullptr);

    // The name without surrounding white space; inner white space stays as typed.
    QString database_name() const;
    bool rename_file() const;

    QLineEdit* name_edit = nullptr;
    QCheckBox* rename_file_check = nullptr;
    QLabel* filename_preview = nullptr;

private slots:
    void _refresh_preview();
    void _validate_and_accept();
};

}  // namespace lorvan

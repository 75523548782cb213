#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;

namespace lorvan {

class Database;
class PadlockIndicator;
class SecurityService;

inline constexpr int INFORMATION_CARD_MINIMUM_WIDTH = 840;
inline constexpr int INFORMATION_CARD_MAXIMUM_WIDTH = 1000;

// The first page: the brand banner, the padlock with the security button, and the
// "Application Information" card. It only shows state; the main window connects
// `security_button` and calls `refresh` whenever the state may have changed.
class WelcomeTab : public QWidget {
    Q_OBJECT

public:
    WelcomeTab(Database& database, SecurityService& security);

    void refresh();

    static QFrame* _create_brand_panel();
    QFrame* _create_information_panel();
    void _set_security_button_colors(const QString& background, const QString& hover, const QString& pressed);

    Database& database;
    SecurityService& security;
    // Both are filled once, in row order, when the card is built.
    std::vector<std::pair<QString, QLabel*>> value_labels;
    QHash<QString, std::pair<QLabel*, QLabel*>> information_rows;
    PadlockIndicator* padlock_indicator = nullptr;
    QPushButton* security_button = nullptr;
};

}  // namespace lorvan

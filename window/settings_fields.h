#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "glow_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

// The four number fields and the mask check box, read as the glow they ask for. A field whose text is
// not a usable number is marked (its colours, its tooltip saying what it takes) until it is edited, and
// the first such field says so beside itself, never in a box: a drag would open one per move.
class SettingsFields : public QObject {
    Q_OBJECT

public:
    SettingsFields(QLineEdit* red, QLineEdit* green, QLineEdit* blue, QLineEdit* radius, QCheckBox* useMask,
                   QWidget* window);

    // The glow the fields give now. With `mark` false nothing is marked or said: a bad field just gives
    // nothing.
    std::optional<GlowSettings> read(bool mark = true);
    // Checks one field as a paint would, and says what it takes if it is not usable (Enter in it).
    void checkNow(QLineEdit* field);

private:
    struct Rule {
        QString name;
        std::int64_t hi;
    };
    Rule ruleFor(QLineEdit* field) const;
    // The field's number, floored, when it is one its rule takes.
    std::optional<std::int64_t> valueOf(QLineEdit* field) const;
    bool check(QLineEdit* field, std::int64_t& value);
    void mark(QLineEdit* field, const QString& problem);
    void showProblem(QLineEdit* field);

    QLineEdit* m_red;
    QLineEdit* m_green;
    QLineEdit* m_blue;
    QLineEdit* m_radius;
    QCheckBox* m_useMask;
    QLabel* m_message;  // what a marked field accepts, beside it
};

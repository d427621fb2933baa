/*
 * Turns the colour and radius fields and the mask check box into a GlowSettings, and shows which
 * fields hold something unusable. valueOf() parses a field against the range from ruleFor();
 * check() adds the marking, and mark() keeps the current problem text in the field's
 * "fieldProblem" property. showProblem() displays that text in one message label shared by the
 * four fields, so a field has to be marked before it is shown.
 */
#include "settings_fields.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

#include "field_number.h"

SettingsFields::SettingsFields(QLineEdit* red, QLineEdit* green, QLineEdit* blue, QLineEdit* radius,
                               QCheckBox* useMask, QWidget* window)
    : QObject(window), m_red(red), m_green(green), m_blue(blue), m_radius(radius), m_useMask(useMask) {
    m_message = new QLabel(window, Qt::ToolTip);
    m_message->setFont(QApplication::font("QTipLabel"));
    m_message->setForegroundRole(QPalette::ToolTipText);
    m_message->setBackgroundRole(QPalette::ToolTipBase);
    m_message->setAutoFillBackground(true);
    m_message->setMargin(3);
    for (QLineEdit* field : {m_red, m_green, m_blue, m_radius}) {
        // a mark goes once the field is edited; the next paint checks it again, as Enter does now
        connect(field, &QLineEdit::textEdited, this, [this, field] { mark(field, {}); });
        // Enter checks this field alone; the others keep their marks.
        connect(field, &QLineEdit::returnPressed, this, [this, field] { checkNow(field); });
    }
}

SettingsFields::Rule SettingsFields::ruleFor(QLineEdit* field) const {
    const bool masked = m_useMask->isChecked();
    if (field == m_red) return {QStringLiteral("Red"), 255};
    if (field == m_green) return {QStringLiteral("Green"), 255};
    if (field == m_blue) return {QStringLiteral("Blue"), 255};
    // The radius limit depends on the check box at the time of the call, so the same text can pass
    // with the mask off and fail with it on, or the reverse.
    return {masked ? QStringLiteral("Radius (with the mask)") : QStringLiteral("Radius"),
            masked ? kMaskedRadiusLimit : kRadialRadiusLimit};
}

std::optional<std::int64_t> SettingsFields::valueOf(QLineEdit* field) const {
    return FieldFloorWithin(field->text(), 0, ruleFor(field).hi);
}

// Leaves `value` untouched on failure.
bool SettingsFields::check(QLineEdit* field, std::int64_t& value) {
    if (const std::optional<std::int64_t> floor = valueOf(field)) {
        mark(field, {});
        value = *floor;
        return true;
    }
    const Rule rule = ruleFor(field);
    mark(field, QStringLiteral("%1 takes a number from 0 to %2.").arg(rule.name).arg(rule.hi));
    return false;
}

void SettingsFields::checkNow(QLineEdit* field) {
    std::int64_t value = 0;
    if (!check(field, value)) showProblem(field);
}

std::optional<GlowSettings> SettingsFields::read(bool marking) {
    std::int64_t red = 0, green = 0, blue = 0, radius = 0;
    const std::pair<QLineEdit*, std::int64_t*> fields[] = {
        {m_red, &red}, {m_green, &green}, {m_blue, &blue}, {m_radius, &radius}};
    QLineEdit* firstWrong = nullptr;
    for (const auto& [field, value] : fields) {
        // The silent read stops at the first bad field and touches neither marks nor message.
        if (!marking) {
            const std::optional<std::int64_t> floor = valueOf(field);
            if (!floor) return std::nullopt;
            *value = *floor;
            continue;
        }
        // check() stands first in the condition so that it runs for each field: with red and blue
        // both wrong, both are marked, and the message goes to red.
        if (!check(field, *value) && !firstWrong) firstWrong = field;
    }
    if (firstWrong) {
        showProblem(firstWrong);
        return std::nullopt;
    }
    // The steps halve the field's number before the floor; for a number of 0 or more that equals
    // halving its floor, so 7.9 gives radius 7 and 3 steps.
    return GlowSettings{m_useMask->isChecked(), std::uint8_t(red),    std::uint8_t(green),
                        std::uint8_t(blue),     std::int32_t(radius), std::int32_t(radius / 2)};
}

void SettingsFields::mark(QLineEdit* field, const QString& problem) {
    const bool wrong = !problem.isEmpty();
    // The label may belong to another field, whose message must stay up.
    if (!wrong && m_message->property("field").value<QObject*>() == field) m_message->hide();
    // A field never marked has no property, which reads as empty, so clearing it ends here.
    if (field->property("fieldProblem").toString() == problem) return;
    field->setProperty("fieldProblem", problem);
    // Starting from the window's palette drops the error colours when the problem is cleared.
    QPalette p = field->window()->palette();
    if (wrong) {
        p.setColor(QPalette::Base, QColor(255, 214, 214));
        p.setColor(QPalette::Text, QColor(140, 0, 0));
    }
    field->setPalette(p);
    field->setToolTip(wrong ? problem : field->accessibleDescription());
}

void SettingsFields::showProblem(QLineEdit* field) {
    // left there until the field is edited
    m_message->setText(field->property("fieldProblem").toString());
    // Records the label's owner, which mark() compares before hiding it.
    m_message->setProperty("field", QVariant::fromValue<QObject*>(field));
    m_message->adjustSize();
    // The label is a top-level window, so it is placed in global coordinates, 2 pixels below the
    // field.
    m_message->move(field->mapToGlobal(QPoint(0, field->height() + 2)));
    m_message->show();
}

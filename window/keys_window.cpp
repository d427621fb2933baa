/*
 * Builds the whole list in the constructor: first the actions that have shortcuts, in the order
 * given, then the fixed table of mouse and panel keys. Each row passes through one lambda that
 * adds it to the HTML table for the label and to the plain text listing, so both hold the same
 * rows in the same order. The actions are read just once, so a shortcut changed later does not
 * show in a window already built.
 */
#include "keys_window.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// What the mouse and the keys not on a menu do.
const char* const kMouse[][2] = {
    {"Press on the picture", "Paints one glow (any button)"},
    {"Drag with the left button", "Paints a trail of glows"},
    {"Wheel, Shift+wheel", "Scroll the view up and down, sideways"},
    {"Ctrl+wheel", "Zoom in and out about the pointer"},
    {"Space held with a left drag", "Moves the view (pointer over the picture, or the picture focused)"},
    {"Escape in a field", "Gives the keys back to the picture"},
    {"Drop a picture file on the picture", "Opens it as the background"},
    {"Drop a picture file on the mask", "Makes it the mask"},
    {"Up, Down in the Glows panel", "Select a stroke; it is outlined on the picture"},
    {"Delete in the Glows panel", "Takes the selected stroke out"},
    {"Alt+arrow keys in the Glows panel", "Move the selected stroke one pixel (with Shift, ten)"},
    {"Drag the outline of the selected stroke", "Moves the stroke"},
    {"Ctrl+Return in the Glows panel", "Gives the selected stroke the colour, radius and mask setting of the fields"},
    {"Its check box in the Glows panel", "Shows or hides the stroke"},
    {"Escape in the Glows panel", "Gives the keys back to the picture"},
};

// The texts are put into rich text, where a key such as "<" would otherwise be taken for the start
// of a tag.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

KeysWindow::KeysWindow(const QList<QAction*>& actions, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Keys and mouse \u2013 Tavik"));
    QString rows;
    auto row = [&](const QString& keys, const QString& what) {
        // Both markers are filled in a single call, so a "%2" inside the key text would not be
        // replaced in its turn.
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>&nbsp;&nbsp;%2</td></tr>").arg(Escaped(keys), Escaped(what));
        // The listing is plain text and takes the unescaped strings, with a tab between key and
        // action.
        m_listing += keys + QStringLiteral("\t") + what + QLatin1Char('\n');
    };
    for (const QAction* action : actions) {
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts()) keys << key.toString(QKeySequence::NativeText);
        if (keys.isEmpty()) continue;
        QString what = action->text();
        what.remove(QLatin1Char('&'));
        // An action with several shortcuts gets one row, its keys separated by commas.
        row(keys.join(QStringLiteral(", ")), what);
    }
    for (const auto& [keys, what] : kMouse) row(QString::fromUtf8(keys), QString::fromUtf8(what));
    auto* text = new QLabel(QStringLiteral("<table>%1</table>").arg(rows), this);
    text->setTextFormat(Qt::RichText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
}

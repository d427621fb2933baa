#pragma once

#include <QDialog>
#include <QList>

class QAction;

// "Keys and mouse" (F1): every key of the window's actions, as the menus have them, and what the mouse
// does on the picture and the mask. Shown beside the window, not in front of the picture.
class KeysWindow : public QDialog {
    Q_OBJECT

public:
    KeysWindow(const QList<QAction*>& actions, QWidget* parent);
    // The list as text, a line a key or mouse action.
    QString listing() const { return m_listing; }

private:
    QString m_listing;
};

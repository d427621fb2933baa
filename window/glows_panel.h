#pragma once

#include <QWidget>

class PaintingDocument;
class QListWidget;
class QListWidgetItem;

// The "Glows" panel: the strokes painted since the last new background or refresh, one row a stroke
// (its kind, a swatch of its brightest colour, its radius, where it starts), the newest last, each with
// a check box that shows or hides it. The selected stroke is the one the keys edit:
//   Delete                 takes it out
//   Alt+arrow keys         move it by one picture pixel (with Shift, by ten)
//   Ctrl+Return            gives it the glow the settings fields and the mask check box say
//   Escape                 gives the keys back to the picture
// Taking the keys (F7, Tab, a click) selects the newest stroke; Up and Down move the selection.
// Every edit is the document's (one undo step each); the panel only lists and asks.
class GlowsPanel : public QWidget {
    Q_OBJECT

public:
    explicit GlowsPanel(PaintingDocument& document, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }
    // The stroke selected (an index into the document's strokes), -1 for none.
    int selectedStroke() const;
    void selectStroke(int index);
    // Puts the keyboard focus in the list, which selects the newest stroke.
    void takeFocus();

signals:
    void selectionChanged(int index);
    // Ctrl+Return on `index`: the window reads its fields and restyles the stroke.
    void restyleAsked(int index);
    // An edit could not be made; `problem` says why.
    void editFailed(const QString& problem);
    // Escape: the keys go back to the picture.
    void done();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void itemChanged(QListWidgetItem* item);
    void moveSelected(int dx, int dy);

    PaintingDocument& m_document;
    QListWidget* m_list;
    bool m_rebuilding = false;
};

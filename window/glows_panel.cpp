/*
 * Keeps a list with a row for each of the document's strokes, in the same order, so that a row
 * number is also a stroke index. Data comes in through rebuild(), which runs when the document
 * says its strokes changed and when the panel is shown, and writes into the rows just what
 * differs. User actions go the other way: check boxes and keys become calls on the document, whose
 * refusals go out through editFailed. The m_rebuilding flag separates the two directions, so rows
 * being refreshed are not taken for user edits.
 */
#include "glows_panel.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "painting_document.h"

namespace {

// The colour a stroke adds where it is strongest: at the centre of a round glow, inside a mask's shape.
QColor Brightest(const GlowSettings& glow) {
    // With red 3 and 101 steps, an unmasked glow gives 3 * 100 = 300, capped at 255. The factor is
    // 64 bits wide so that a large radius cannot overflow the product before the cap.
    const qint64 times = glow.masked ? glow.radius : std::max(0, glow.steps - 1);
    auto channel = [times](int c) { return int(std::min<qint64>(255, c * times)); };
    return QColor(channel(glow.red), channel(glow.green), channel(glow.blue));
}

QIcon Swatch(const GlowSettings& glow) {
    QPixmap swatch(16, 16);
    swatch.fill(Brightest(glow));
    QPainter painter(&swatch);
    painter.setPen(QColor(128, 128, 128));
    // A one-pixel outline covers one pixel more than the size given, so 15 puts the border on
    // pixels 0 to 15, just inside the swatch.
    painter.drawRect(0, 0, 15, 15);
    return QIcon(swatch);
}

QString Describe(const GlowStroke& stroke) {
    const QPointF start = stroke.at.isEmpty() ? QPointF() : stroke.at.first();
    QString text = QStringLiteral("%1, radius %2 \u2013 at %3, %4")
                       .arg(stroke.glow.masked ? QStringLiteral("Masked glow") : QStringLiteral("Round glow"))
                       .arg(stroke.glow.radius)
                       .arg(start.x(), 0, 'g', 7)
                       .arg(start.y(), 0, 'g', 7);
    if (stroke.at.size() > 1) text += QStringLiteral(", %1 stamps").arg(stroke.at.size());
    return text;
}

}  // namespace

GlowsPanel::GlowsPanel(PaintingDocument& document, QWidget* parent)
    : QWidget(parent), m_document(document), m_list(new QListWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_list);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAccessibleName(QStringLiteral("Glows"));
    m_list->setAccessibleDescription(
        QStringLiteral("The strokes painted, the newest last. Delete takes the selected one out, Alt+arrow keys "
                       "move it, Ctrl+Return gives it the settings' glow, its check box shows or hides it."));
    m_list->setToolTip(m_list->accessibleDescription());
    // The keyboard focus is in the list, not in the panel round it, so the keys have to be caught
    // on their way there.
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_rebuilding) emit selectionChanged(row);
    });
    connect(m_list, &QListWidget::itemChanged, this, &GlowsPanel::itemChanged);
    connect(&m_document, &PaintingDocument::strokesChanged, this, &GlowsPanel::rebuild);
    // The panel is not visible yet, so this returns at once; the first show event fills the list.
    rebuild();
}

int GlowsPanel::selectedStroke() const {
    const int row = m_list->currentRow();
    return row >= 0 && row < m_document.strokes().size() ? row : -1;
}

void GlowsPanel::selectStroke(int index) { m_list->setCurrentRow(index); }

// When the list gains the focus this way, eventFilter() selects the newest stroke, so a selection
// meant to last has to be made afterwards.
void GlowsPanel::takeFocus() { m_list->setFocus(Qt::ShortcutFocusReason); }

void GlowsPanel::rebuild() {
    // a drag grows its stroke at every move: a hidden panel catches up when shown
    if (!isVisible()) return;
    const int selected = m_list->currentRow();
    m_rebuilding = true;
    // Surplus rows go from the end, and takeItem() hands over ownership, hence the delete. Rows
    // that remain are rewritten in place.
    const QList<GlowStroke>& strokes = m_document.strokes();
    while (m_list->count() > strokes.size()) delete m_list->takeItem(m_list->count() - 1);
    for (int i = 0; i < strokes.size(); ++i) {
        QListWidgetItem* item = i < m_list->count() ? m_list->item(i) : nullptr;
        const bool fresh = !item;
        if (fresh) {
            item = new QListWidgetItem(m_list);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        }
        // only what changed is set again: a long list stays cheap while a stroke grows
        const QString text = Describe(strokes[i]);
        if (item->text() != text) item->setText(text);
        const QRgb colour = Brightest(strokes[i].glow).rgb();
        if (item->data(Qt::UserRole).toUInt() != colour || item->icon().isNull()) {
            item->setData(Qt::UserRole, colour);
            item->setIcon(Swatch(strokes[i].glow));
        }
        const Qt::CheckState shown = strokes[i].visible ? Qt::Checked : Qt::Unchecked;
        // A new item reports Unchecked before any state is set, but shows no check box until one
        // is; without the test for fresh, a hidden stroke's row would lack its box.
        if (fresh || item->checkState() != shown) {
            item->setCheckState(shown);
            item->setForeground(strokes[i].visible ? palette().color(QPalette::Text)
                                                   : palette().color(QPalette::Disabled, QPalette::Text));
        }
    }
    // The selection stays at its row number, or moves to the new last row: with row 2 of 3
    // selected and one stroke gone, min(2, 1) gives 1. An empty list gives -1, no selection.
    m_list->setCurrentRow(std::min(selected, int(m_list->count()) - 1));
    m_rebuilding = false;
    // Sent even when the row number is unchanged, since another stroke may now stand at it.
    emit selectionChanged(selectedStroke());
}

void GlowsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
}

void GlowsPanel::itemChanged(QListWidgetItem* item) {
    if (m_rebuilding) return;
    const int index = m_list->row(item);
    if (index < 0 || index >= m_document.strokes().size()) return;
    const bool visible = item->checkState() == Qt::Checked;
    // The signal also comes for changes other than the check box; those leave nothing to do here.
    if (visible == m_document.strokes()[index].visible) return;
    QString problem;
    if (!m_document.setStrokeVisible(index, visible, &problem)) {
        // Puts the check box back to what the document holds before the failure is reported.
        rebuild();
        emit editFailed(problem);
    }
}

void GlowsPanel::moveSelected(int dx, int dy) {
    const int index = selectedStroke();
    if (index < 0) return;
    QString problem;
    if (!m_document.moveStroke(index, dx, dy, &problem)) emit editFailed(problem);
}

bool GlowsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::FocusIn) {
        // taking the keys (F7, Tab, a click) starts at the newest stroke; the focus coming back from a
        // warning box or another window leaves the selection where it was
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && m_list->count() > 0)
            selectStroke(m_list->count() - 1);
    }
    if (watched != m_list || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys on the numeric pad carry a modifier of their own, which would make the exact
    // comparisons below fail for Ctrl+Enter there.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const int index = selectedStroke();
    if (key->key() == Qt::Key_Escape) {
        emit done();
        return true;
    }
    if (key->key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
        QString problem;
        if (index >= 0 && !m_document.deleteStroke(index, &problem)) emit editFailed(problem);
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::ControlModifier) {
        if (index >= 0) emit restyleAsked(index);
        return true;
    }
    if (modifiers & Qt::AltModifier) {
        // Alt is tested as one bit among others, so Shift may be held too: Alt+Shift+Left moves
        // the stroke by -10.
        const int step = modifiers & Qt::ShiftModifier ? 10 : 1;
        switch (key->key()) {
            // The comma makes the call, then returns true, so the list does not also act on the
            // arrow key, even with no stroke selected.
            case Qt::Key_Left: return moveSelected(-step, 0), true;
            case Qt::Key_Right: return moveSelected(step, 0), true;
            case Qt::Key_Up: return moveSelected(0, -step), true;
            case Qt::Key_Down: return moveSelected(0, step), true;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

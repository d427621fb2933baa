// The Glows panel: past strokes listed, selected, outlined, deleted, moved, restyled and hidden from the
// keys and the pointer, each edit giving what the literal stamps paint for the edited list.
#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "form_fixture.h"
#include "frm_tavik.h"
#include "glows_panel.h"
#include "picture_box.h"
#include "reference_glow.h"

namespace {

// A round glow as the settings fields give it: colour, radius, radius / 2 discs.
struct Round {
    QPointF at;
    int red = 5, green = 15, blue = 40, radius = 7;
};

}  // namespace

class tst_GlowsPanel : public QObject, public FormFixture {
    Q_OBJECT

private slots:
    void init() {
        setUp();
        form->chkUseMask->setChecked(false);  // round glows
    }
    void cleanup() { tearDown(); }

    void theKeysEditThePastStrokes();
    void theOutlineIsDraggedToMoveTheStroke();
    void aHiddenPanelCatchesUpWhenShown();

private:
    // The picture with `glows` painted the literal way, in order.
    QImage referenceOf(const QList<Round>& glows) const {
        Expected expected(picture());
        mdlTavik::Surface surface = expected.surface();
        for (const Round& g : glows)
            reference::RadialGlow(surface, float(g.at.x()), float(g.at.y()), std::uint8_t(g.red),
                                  std::uint8_t(g.green), std::uint8_t(g.blue), g.radius, g.radius / 2);
        return expected.image;
    }
    void click(QPointF at) {
        press(at);
        release(at);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
    GlowsPanel* panel() const { return form->glowsPanel(); }
};

void tst_GlowsPanel::theKeysEditThePastStrokes() {
    const QPointF a(100, 80), b(104.5, 90), c(300, 200);
    for (QPointF p : {a, b, c}) click(p);
    QCOMPARE(panel()->list()->count(), 0);  // hidden: nothing listed yet

    QTest::keyClick(form.get(), Qt::Key_F7);
    QVERIFY(form->glowsDock()->isVisible());
    QCOMPARE(QApplication::focusWidget(), panel()->list());
    QCOMPARE(panel()->list()->count(), 3);
    QVERIFY2(panel()->list()->item(1)->text().startsWith("Round glow, radius 7"), qPrintable(panel()->list()->item(1)->text()));
    QCOMPARE(panel()->selectedStroke(), 2);  // the newest
    QCOMPARE(form->picImage->outline(), form->document().strokes()[2].reach());

    key(Qt::Key_Up);
    QCOMPARE(panel()->selectedStroke(), 1);
    key(Qt::Key_Delete);
    QCOMPARE(form->document().strokes().size(), 2);
    QCOMPARE(canvas(), referenceOf({{a}, {c}}));
    QCOMPARE(panel()->selectedStroke(), 1);  // the one that took its place

    key(Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(canvas(), referenceOf({{a}, {c + QPointF(1, 0)}}));
    key(Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(canvas(), referenceOf({{a}, {c + QPointF(1, 10)}}));
    QCOMPARE(form->picImage->outline(), form->document().strokes()[1].reach());

    // Ctrl+Return gives the selected stroke the fields' glow
    key(Qt::Key_Up);
    form->txtRed->setText("30");
    form->txtRadius->setText("12");
    key(Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(canvas(), referenceOf({{a, 30, 15, 40, 12}, {c + QPointF(1, 10)}}));

    // its check box hides it, and shows it again
    panel()->list()->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(canvas(), referenceOf({{c + QPointF(1, 10)}}));
    QCOMPARE(panel()->list()->item(0)->checkState(), Qt::Unchecked);
    panel()->list()->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(canvas(), referenceOf({{a, 30, 15, 40, 12}, {c + QPointF(1, 10)}}));

    // each edit is one undo step: back through the restyle to the moved stroke
    form->Undo();
    form->Undo();
    form->Undo();
    QCOMPARE(canvas(), referenceOf({{a}, {c + QPointF(1, 10)}}));

    key(Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), form->picImage);
}

void tst_GlowsPanel::theOutlineIsDraggedToMoveTheStroke() {
    const QPointF a(120, 100), b(250, 150);
    for (QPointF p : {a, b}) click(p);
    form->ShowGlows();
    key(Qt::Key_Up);  // the first stroke
    const QRect outline = form->picImage->outline();
    QCOMPARE(outline, form->document().strokes()[0].reach());
    // pressed on the outline's left edge (the view is 1:1 from the top-left), dragged, let go
    const QPointF edge(outline.left(), outline.center().y());
    press(edge);
    move(edge + QPointF(6, 3), Qt::LeftButton);
    release(edge + QPointF(6, 3));
    QCOMPARE(canvas(), referenceOf({{a + QPointF(6, 3)}, {b}}));
    QCOMPARE(form->document().strokes().size(), 2);  // moved, not painted
    // a press inside the outline, away from its frame, paints as ever
    click(a + QPointF(6, 3));
    QCOMPARE(form->document().strokes().size(), 3);
}

void tst_GlowsPanel::aHiddenPanelCatchesUpWhenShown() {
    // a drag grows one stroke; the panel lists it once shown, with its stamps
    stroke({{50, 50}, {60, 52}, {70, 54}});
    form->ShowGlows();
    QCOMPARE(panel()->list()->count(), 1);
    QVERIFY2(panel()->list()->item(0)->text().endsWith("3 stamps"), qPrintable(panel()->list()->item(0)->text()));
    // a refresh starts the list again
    form->cmdRefreshPicture->click();
    QCOMPARE(panel()->list()->count(), 0);
    QCOMPARE(form->picImage->outline(), QRect());
}

QTEST_MAIN(tst_GlowsPanel)
#include "tst_glowspanel.moc"

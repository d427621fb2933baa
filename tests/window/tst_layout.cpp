// The window's layout at the scale factor and on the screen the test runs with (CTest runs it at 1, 1.5
// and 2, on a 1920 x 1080, a 1280 x 1024 and a 1024 x 768 screen): every control inside its group's
// frame, below the title, touching no other, at the default size, grown and in the panel; the window
// fitting the screen, frame included, with every control whole and reachable; the panel beside the
// picture when maximised, giving way to it where the controls would leave it less than 70 % of the width,
// at the width the user drags it to once dragged; the focus bringing a control scrolled out of sight into
// view; every device pixel of the picture box painted; the pointer painting where it is.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QtMath>
#include <tuple>

#include "form_fixture.h"

namespace {

// What a control shows: a check box its box and caption, a label its text, anything else its whole
// rectangle.
QRect VisibleRect(QWidget* control, QWidget* window) {
    QRect r = control->rect();
    if (auto* label = qobject_cast<QLabel*>(control))
        r = label->fontMetrics().boundingRect(label->contentsRect(), int(label->alignment()), label->text());
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        const QRect contents = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        r = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check) |
            check->fontMetrics().boundingRect(contents, Qt::AlignLeft | Qt::AlignVCenter, check->text());
    }
    return QRect(control->mapTo(window, r.topLeft()), r.size());
}

QRect ContentsRect(QGroupBox* group, QWidget* window) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect r =
        group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, group);
    return QRect(group->mapTo(window, r.topLeft()), r.size());
}

}  // namespace

class tst_Layout : public QObject, public FormFixture {
    Q_OBJECT

private:
    void checkGroups();
    // The panel's width beside the picture as the window chooses it: the controls' (with their scroll bar
    // where the window is too short for them) where that leaves the picture box 70 % of the window's width,
    // else giving way to the box.
    int controlsWidth() const;
    bool panelAsChosen() const;

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void controlsSitInsideTheirGroupsAndTouchNothing();
    void aLargerWindowGrowsThePictureBoxAlone();
    void aWiderWindowPutsTheControlsInAPanelBesideThePicture();
    void aPanelWidthTheUserDragsIsKept_data();
    void aPanelWidthTheUserDragsIsKept();
    void theFocusBringsAScrolledAwayControlIntoView();
    void theWindowOpensWithinTheScreen();
    void aWindowPlacedBeforeItIsFramedEndsWithinTheScreen();
    void everyDevicePixelOfThePictureIsPainted();
    void thePointerPaintsWhereItIs();
    void everyDevicePixelCanBeClicked_data();
    void everyDevicePixelCanBeClicked();
};

int tst_Layout::controlsWidth() const {
    QScrollBar* bar = qobject_cast<QScrollArea*>(form->panel()->widget())->verticalScrollBar();
    return FormArea::kDesignSize.width() + (bar->isVisible() ? bar->width() : 0);
}

bool tst_Layout::panelAsChosen() const {
    if (!form->controlsInPanel() || !form->panel()->isVisible()) return false;
    // a window of its own size gives the controls their width, the picture box keeping its least
    if (!(form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        const int separator = form->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, form.get());
        return form->panel()->width() ==
               std::min(controlsWidth(), form->width() - form->formArea()->minimumWidth() - separator);
    }
    // maximised, they give way to the picture's share of the window
    const int least = qCeil(0.7 * form->width());
    return (form->picImage->width() >= least && form->panel()->width() == controlsWidth()) ||
           form->picImage->width() == least;
}

void tst_Layout::controlsSitInsideTheirGroupsAndTouchNothing() {
    qInfo("scale factor %g", form->devicePixelRatioF());
    checkGroups();
}

// Dragged taller at the default width, the picture box takes the room; every other control keeps its
// place from the box's bottom-left corner, its size, and its group.
void tst_Layout::aLargerWindowGrowsThePictureBoxAlone() {
    QCOMPARE(form->formArea()->size(), FormArea::kDesignSize);
    QCOMPARE(form->picImage->geometry(), QRect(8, 8, 415, 276));
    QList<std::tuple<QWidget*, QPoint, QSize>> kept;
    for (QWidget* c : form->formArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (c != form->picImage) kept.append({c, c->pos() - form->picImage->geometry().bottomLeft(), c->size()});
    form->resize(form->size() + QSize(0, 300));
    QTRY_COMPARE(form->formArea()->size(), FormArea::kDesignSize + QSize(0, 300));
    QVERIFY(!form->controlsInPanel());
    QCOMPARE(form->picImage->geometry(), QRect(8, 8, 415, 576));
    for (const auto& [c, offset, size] : kept) {
        QCOMPARE(c->pos() - form->picImage->geometry().bottomLeft(), offset);
        QCOMPARE(c->size(), size);
    }
    checkGroups();
    // and the view of the larger box shows the picture from where it was
    QVERIFY(form->picImage->view().isDefault());
    const qreal ratio = form->picImage->ratio();
    QCOMPARE(form->picImage->view().boxSize(), QSize(qCeil(411 * ratio), qCeil(572 * ratio)));
}

// Maximised, the controls stand in a panel right of the picture, laid out as below the box at the
// default size, covering none of it; the picture box takes the rest of the window. Back at the default
// size, everything is where it was.
void tst_Layout::aWiderWindowPutsTheControlsInAPanelBesideThePicture() {
    QList<std::pair<QWidget*, QRect>> design;
    for (QWidget* c : form->formArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        design.append({c, c->geometry()});
    const QRect defaultGeometry = form->geometry();
    form->showMaximized();
    const QRect free = form->screen()->availableGeometry();
    // the whole free area, to a pixel of rounding at a fractional scale factor
    QTRY_VERIFY(free.contains(form->frameGeometry()) && form->frameGeometry().width() >= free.width() - 1 &&
                form->frameGeometry().height() >= free.height() - 1);
    QTRY_VERIFY(form->panel()->isVisible());
    QVERIFY(form->controlsInPanel());
    QCOMPARE(form->dockWidgetArea(form->panel()), Qt::RightDockWidgetArea);
    QVERIFY(!form->panel()->isFloating());
    // beside the picture, covering none of it, the picture box taking the rest within its margins
    const int bars = form->menuBar()->height() + form->statusBar()->height();
    QTRY_COMPARE(form->picImage->height(), form->height() - bars - 16);
    auto* scroll = qobject_cast<QScrollArea*>(form->panel()->widget());
    QVERIFY(scroll);
    QTRY_VERIFY2(
        panelAsChosen(),
        qPrintable(
            QStringLiteral("box %1, panel %2").arg(form->picImage->width()).arg(form->panel()->width())));
    const QRect box(form->picImage->mapTo(form.get(), QPoint(0, 0)), form->picImage->size());
    const QRect panel = form->panel()->geometry();
    qInfo("screen %dx%d at %g: window %dx%d, box %dx%d, panel %dx%d", free.width(), free.height(),
          form->devicePixelRatioF(), form->width(), form->height(), box.width(), box.height(), panel.width(),
          panel.height());
    QVERIFY(!box.intersects(panel));
    QVERIFY(box.right() < panel.left());
    QVERIFY(panel.left() - box.right() <= 8 + 1 + form->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent));
    QCOMPARE(box.left(), 8);
    QVERIFY(QRect(QPoint(0, 0), form->size()).contains(panel));
    // most of the window is picture
    QVERIFY(box.height() >= 0.8 * form->height());
    QVERIFY(box.width() >= 0.7 * form->width());
    // a scroll bar exactly where the controls do not fit the panel (once the scroll area has laid out its
    // bars)
    const QSize controls = form->formArea()->controlsSize();
    const auto barsWhereNeeded = [&] {
        const QSize seen = scroll->viewport()->size();
        return scroll->horizontalScrollBar()->isVisible() == (seen.width() < controls.width()) &&
               scroll->verticalScrollBar()->isVisible() == (seen.height() < controls.height());
    };
    QTRY_VERIFY(barsWhereNeeded());
    QCOMPARE(panel.width() < controlsWidth(), scroll->viewport()->width() < controls.width());
    // the controls laid out in the panel as they were below the box
    QWidget* area = form->formArea()->controlsPanel();
    QVERIFY(area && scroll->widget() == area);
    for (const auto& [c, geometry] : design) {
        if (c == form->picImage) continue;
        QCOMPARE(c->parentWidget(), area);
        QCOMPARE(c->geometry(), geometry.translated(0, -284));
    }
    checkGroups();
    // floated, the panel shows the controls whole; docked again, it is as wide as before
    const int docked = panel.width();
    form->panel()->setFloating(true);
    QTRY_VERIFY(scroll->viewport()->width() >= controls.width() &&
                scroll->viewport()->height() >= controls.height());
    form->panel()->setFloating(false);
    QTRY_VERIFY(!form->panel()->isFloating() && panelAsChosen());
    QCOMPARE(form->panel()->width(), docked);
    // and back at the default size, today's layout
    form->showNormal();
    form->setGeometry(defaultGeometry);
    QTRY_VERIFY(!form->controlsInPanel());
    QVERIFY(!form->panel()->isVisible());
    for (const auto& [c, geometry] : design) {
        QCOMPARE(c->parentWidget(), form->formArea());
        QCOMPARE(c->geometry(), geometry);
    }
}

void tst_Layout::aPanelWidthTheUserDragsIsKept_data() {
    QTest::addColumn<int>("by");  // how far the separator is dragged to the right
    QTest::newRow("narrower") << 60;
    QTest::newRow("wider") << -60;
}

// Dragged by its separator, the panel keeps the width the user gave it, whatever that leaves the picture:
// through resizes of the window, maximised again, and in the next run.
void tst_Layout::aPanelWidthTheUserDragsIsKept() {
    QFETCH(int, by);
    QDockWidget* panel = form->panel();
    form->showMaximized();
    // the window's own choice first (it gives way to the picture at the larger scale factors)
    QTRY_VERIFY(panelAsChosen());
    const int chosen = panel->width();
    QCOMPARE(form->userPanelWidth(), 0);
    // the separator between the picture's area and the panel, dragged with the left button
    const QPoint from((form->centralWidget()->geometry().right() + panel->geometry().left() + 1) / 2,
                      panel->geometry().center().y());
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, form->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &event);
    };
    // (the window moves the separator a moment after each move, as the moves come in)
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (const int x : {by / 2, by}) {
        mouse(QEvent::MouseMove, from + QPoint(x, 0), Qt::NoButton, Qt::LeftButton);
        QTRY_COMPARE(panel->width(), chosen - x);
    }
    mouse(QEvent::MouseButtonRelease, from + QPoint(by, 0), Qt::LeftButton, Qt::NoButton);
    QTRY_COMPARE(panel->width(), chosen - by);
    QCOMPARE(form->userPanelWidth(), chosen - by);
    // a smaller window, wider than its default, and maximised again: the user's width each time (once
    // the layout has settled, and still a moment later, when the window would have chosen its own)
    const auto kept = [by, chosen](QDockWidget* panel) {
        QTRY_COMPARE(panel->width(), chosen - by);
        QTest::qWait(50);
        QCOMPARE(panel->width(), chosen - by);
    };
    const QRect free = form->screen()->availableGeometry();
    form->showNormal();
    form->setGeometry(QRect(
        free.topLeft(), QSize((free.width() + FormArea::kDesignSize.width()) / 2, free.height() / 2 + 100)));
    QTRY_VERIFY(!form->isMaximized() && form->controlsInPanel());
    kept(panel);
    if (QTest::currentTestFailed()) return;
    qInfo("window %dx%d: panel %d, box %d", form->width(), form->height(), panel->width(),
          form->picImage->width());
    form->showMaximized();
    QTRY_VERIFY(form->isMaximized());
    kept(panel);
    if (QTest::currentTestFailed()) return;
    // and in the next run, as the panel's place is
    QVERIFY(form->close());
    form.reset();
    frmTavik next(folder->path());
    next.Load();
    next.placeOnScreen();
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QTRY_VERIFY(next.controlsInPanel() && next.panel()->isVisible());
    kept(next.panel());
    if (QTest::currentTestFailed()) return;
    QCOMPARE(next.userPanelWidth(), chosen - by);
}

// However the focus comes to a control of the panel (the Tab key from the picture or from the control
// before, or back and forth), a control scrolled out of sight is scrolled into view: the keys never go
// where the user cannot see.
void tst_Layout::theFocusBringsAScrolledAwayControlIntoView() {
    form->showMaximized();
    auto* scroll = qobject_cast<QScrollArea*>(form->panel()->widget());
    QVERIFY(scroll);
    QTRY_VERIFY(panelAsChosen());
    QScrollBar* across = scroll->horizontalScrollBar();
    const QList<QWidget*> stops = {
        form->picImage,     form->txtRadius,    form->txtRed,     form->txtGreen,          form->txtBlue,
        form->cmdRndColors, form->cmdLoadImage, form->chkRefresh, form->cmdRefreshPicture, form->cmdMask,
        form->picMask,      form->chkUseMask,   form->txtMaskPath};
    // the whole control, or where it is wider than the panel, its start
    const auto seen = [&](QWidget* c) {
        const QRect r(c->mapTo(scroll->viewport(), QPoint(0, 0)), c->size());
        const QRect view = scroll->viewport()->rect();
        return r.width() <= view.width()
                   ? view.contains(r)
                   : r.left() >= 0 && r.left() <= 8 && r.top() >= 0 && r.bottom() <= view.bottom();
    };
    form->picImage->setFocus(Qt::OtherFocusReason);
    int broughtIntoView = 0;
    for (const bool forward : {true, false}) {
        for (int i = 1; i < stops.size(); ++i) {
            QWidget* from = stops[forward ? i - 1 : stops.size() - i];
            QWidget* to = stops[forward ? i : stops.size() - i - 1];
            QCOMPARE(QApplication::focusWidget(), from);
            // the panel scrolled to the end that hides the next stop, where one does
            if (to != form->picImage && across->isVisible()) {
                across->setValue(across->minimum());
                if (seen(to)) across->setValue(across->maximum());
                broughtIntoView += !seen(to);
            }
            QTest::keyClick(from, forward ? Qt::Key_Tab : Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), to);
            if (to != form->picImage) QTRY_VERIFY2(seen(to), qPrintable(to->accessibleName()));
        }
    }
    qInfo("panel %d wide: %d stops scrolled into view", scroll->viewport()->width(), broughtIntoView);
    QCOMPARE(broughtIntoView > 0, across->isVisible());
}

// Never larger than the screen's free room, frame included: where the default size does not fit, the
// controls in the panel beside a smaller picture box, and where even that is too short, the panel's
// contents scroll.
void tst_Layout::theWindowOpensWithinTheScreen() {
    form->placeOnScreen();
    QCoreApplication::processEvents();
    const QRect free = form->screen()->availableGeometry();
    qInfo("screen %dx%d, window %dx%d", free.width(), free.height(), form->width(), form->height());
    QVERIFY(free.contains(form->frameGeometry()));
    const QSize design = FormArea::kDesignSize + QSize(0, form->menuBar()->height() + form->statusBar()->height());
    const QSize room = free.size() - (form->frameGeometry().size() - form->size());
    const bool fits = design.width() <= room.width() && design.height() <= room.height();
    QCOMPARE(form->controlsInPanel(), !fits);
    const QRect box(form->picImage->mapTo(form.get(), QPoint(0, 0)), form->picImage->size());
    if (!fits) {
        QVERIFY(form->panel()->isVisible() && !box.intersects(form->panel()->geometry()));
        // the controls scroll only where the window leaves them too little room
        QTRY_VERIFY(panelAsChosen());
    }
    QCOMPARE(form->cmdRndColors->size(), QSize(201, 25));
    QCOMPARE(form->Frame1->size(), QSize(417, 105));
    QVERIFY(form->picImage->height() >= FormArea::kLeastBoxHeight);
    // every control can be scrolled into view
    for (QWidget* c : {static_cast<QWidget*>(form->txtMaskPath), static_cast<QWidget*>(form->Label14),
                       static_cast<QWidget*>(form->picImage)}) {
        QScrollArea* scroll = nullptr;
        for (QWidget* up = c->parentWidget(); up && !scroll; up = up->parentWidget()) scroll = qobject_cast<QScrollArea*>(up);
        QVERIFY(scroll);
        scroll->ensureWidgetVisible(c, 0, 0);
        const QRect seen(c->mapTo(scroll->viewport(), QPoint(0, 0)), c->size());
        QVERIFY2(scroll->viewport()->rect().contains(seen) || c == form->picImage, qPrintable(c->accessibleName()));
    }
    checkGroups();
}

// The program places its window before showing it, when the window manager's frame is not known yet:
// once shown and framed, the window is moved and shrunk so that its frame lies within the free area too.
void tst_Layout::aWindowPlacedBeforeItIsFramedEndsWithinTheScreen() {
    form.reset();
    frmTavik placed(folder->path());
    placed.Load();
    placed.placeOnScreen();
    placed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&placed));
    const QRect free = placed.screen()->availableGeometry();
    QTRY_VERIFY(free.contains(placed.frameGeometry()));
    QVERIFY(placed.frameGeometry() != placed.geometry());  // framed
    QVERIFY(placed.picImage->height() >= FormArea::kLeastBoxHeight);
    qInfo("screen %dx%d: window %dx%d, the controls %s", free.width(), free.height(), placed.width(),
          placed.height(), placed.controlsInPanel() ? "in the panel" : "below the picture");
}

void tst_Layout::checkGroups() {
    const std::pair<QGroupBox*, QList<QWidget*>> groups[] = {
        {form->Frame2,
         QList<QWidget*>{form->cmdRndColors, form->chkRefresh, form->txtRed, form->txtGreen, form->txtBlue,
                         form->txtRadius, form->Label1, form->Label2, form->Label3, form->Label4}},
        {form->Frame1, QList<QWidget*>{form->cmdMask, form->chkUseMask, form->txtMaskPath, form->picMask}},
        {form->Frame3, QList<QWidget*>{form->cmdLoadImage, form->cmdRefreshPicture}},
    };
    QList<std::pair<QWidget*, QRect>> all;
    for (const auto& [group, controls] : groups) {
        const QRect contents = ContentsRect(group, form.get());
        for (QWidget* control : controls) {
            const QRect visible = VisibleRect(control, form.get());
            QVERIFY2(contents.contains(visible),
                     qPrintable(QStringLiteral("%1 in %2").arg(control->accessibleName(), group->title())));
            all.append({control, visible});
        }
    }
    for (int i = 0; i < all.size(); ++i)
        for (int j = i + 1; j < all.size(); ++j)
            QVERIFY2(!all[i].second.intersects(all[j].second),
                     qPrintable(
                         QStringLiteral("%1 and %2")
                             .arg(all[i].first->metaObject()->className(), all[j].first->accessibleName())));
}

void tst_Layout::everyDevicePixelOfThePictureIsPainted() {
    // the box drawn alone, without any background behind it, onto this colour: any device pixel left
    // unpainted keeps it
    const qreal ratio = form->devicePixelRatioF();
    const QSize size = form->picImage->size();
    QPixmap pixmap(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(QColor(255, 0, 255));
    form->picImage->render(&pixmap, QPoint(), QRegion(), QWidget::RenderFlags());
    const QImage shot = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    int unpainted = 0;
    // device pixels fully inside the box
    const int width = int(size.width() * ratio), height = int(size.height() * ratio);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) unpainted += shot.pixel(x, y) == qRgb(255, 0, 255);
    QCOMPARE(unpainted, 0);
}

// The view is drawn dot for dot: the pointer's device position is the picture pixel it paints at.
void tst_Layout::thePointerPaintsWhereItIs() {
    Expected expected(canvas());
    const qreal ratio = form->picImage->ratio();
    QCOMPARE(ratio, form->devicePixelRatioF());
    stampDefault(expected, float(120 * ratio), float(80 * ratio));
    press(QPointF(120, 80));
    QCOMPARE(canvas(), expected.image);
}

void tst_Layout::everyDevicePixelCanBeClicked_data() {
    QTest::addColumn<QPointF>("device");  // device pixels of the box's inner area, at 100 %
    QTest::newRow("odd, odd") << QPointF(241, 161);
    QTest::newRow("even, odd") << QPointF(240, 161);
    QTest::newRow("odd, even") << QPointF(241, 160);
    QTest::newRow("even, even") << QPointF(240, 160);
    QTest::newRow("the first pixel") << QPointF(0, 0);
    QTest::newRow("beside the first") << QPointF(1, 1);
    QTest::newRow("far corner") << QPointF(409, 271);
}

// At 100 % a click at any device pixel paints the glow at the picture pixel shown under it (which at a
// scale factor of 2 Qt's rounded widget positions would put on the even pixel after it); the status bar
// and the live preview say the same place.
void tst_Layout::everyDevicePixelCanBeClicked() {
    QFETCH(QPointF, device);
    PictureBox* box = form->picImage;
    form->action("preview")->trigger();
    DeviceMouse(box, QEvent::MouseMove, device, Qt::NoButton, Qt::NoButton);
    QCOMPARE(form->positionStatus->text(), QStringLiteral("%1, %2").arg(device.x()).arg(device.y()));
    const QImage previewed = box->shown().copy();
    Expected expected(canvas());
    stampDefault(expected, float(device.x()), float(device.y()));
    DeviceMouse(box, QEvent::MouseButtonPress, device, Qt::LeftButton, Qt::LeftButton);
    DeviceMouse(box, QEvent::MouseButtonRelease, device, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(canvas(), expected.image);
    QCOMPARE(box->shown(), previewed);
}

QTEST_MAIN(tst_Layout)
#include "tst_layout.moc"

// The window's layout at the scale factor and on the screen the test runs with (CTest runs it at 1, 1.5
// and 2, on a 1920 x 1080, a 1280 x 1024 and a 1024 x 768 screen): every control inside its group's
// frame, below the title, touching no other, at the default size, grown and in the panel; the window
// fitting the screen, frame included, with every control whole and reachable; the panel beside the
// picture when maximised; every device pixel of the picture box painted; the pointer painting where it
// is.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QMenuBar>
#include <QScrollArea>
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

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void controlsSitInsideTheirGroupsAndTouchNothing();
    void aLargerWindowGrowsThePictureBoxAlone();
    void aWiderWindowPutsTheControlsInAPanelBesideThePicture();
    void theWindowOpensWithinTheScreen();
    void aWindowPlacedBeforeItIsFramedEndsWithinTheScreen();
    void everyDevicePixelOfThePictureIsPainted();
    void thePointerPaintsWhereItIs();
    void everyDevicePixelCanBeClicked_data();
    void everyDevicePixelCanBeClicked();
};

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
    // most of the window is picture where the screen leaves room beside the controls
    if (free.width() >= 1900) {
        QVERIFY(box.height() >= 0.8 * form->height());
        QVERIFY(box.width() >= 0.7 * form->width());
    }
    // the controls laid out in the panel as they were below the box
    QWidget* area = form->formArea()->controlsPanel();
    QVERIFY(area && form->panel()->isAncestorOf(area));
    for (const auto& [c, geometry] : design) {
        if (c == form->picImage) continue;
        QCOMPARE(c->parentWidget(), area);
        QCOMPARE(c->geometry(), geometry.translated(0, -284));
    }
    checkGroups();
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
    if (!fits) QVERIFY(form->panel()->isVisible() && !box.intersects(form->panel()->geometry()));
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

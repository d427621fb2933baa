// The window's layout at the scale factor and on the screen the test runs with (CTest runs it at 1, 1.5
// and 2, on a 1280 x 1024 and a 1024 x 768 screen): every control inside its group's frame, below the
// title, touching no other, at the default size and grown; the window fitting the screen with every
// control whole and reachable; every device pixel of the picture box painted; the pointer painting where
// it is.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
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
    void theWindowOpensWithinTheScreen();
    void everyDevicePixelOfThePictureIsPainted();
    void thePointerPaintsWhereItIs();
    void everyDevicePixelCanBeClicked_data();
    void everyDevicePixelCanBeClicked();
};

void tst_Layout::controlsSitInsideTheirGroupsAndTouchNothing() {
    qInfo("scale factor %g", form->devicePixelRatioF());
    checkGroups();
}

// Maximised or dragged larger, the picture box takes the room; every other control keeps its place from
// the box's bottom-left corner, its size, and its group.
void tst_Layout::aLargerWindowGrowsThePictureBoxAlone() {
    QCOMPARE(form->formArea()->size(), FormArea::kDesignSize);
    QCOMPARE(form->picImage->geometry(), QRect(8, 8, 415, 276));
    QList<std::tuple<QWidget*, QPoint, QSize>> kept;
    for (QWidget* c : form->formArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (c != form->picImage) kept.append({c, c->pos() - form->picImage->geometry().bottomLeft(), c->size()});
    form->resize(form->size() + QSize(500, 300));
    QTRY_COMPARE(form->formArea()->size(), FormArea::kDesignSize + QSize(500, 300));
    QCOMPARE(form->picImage->geometry(), QRect(8, 8, 915, 576));
    for (const auto& [c, offset, size] : kept) {
        QCOMPARE(c->pos() - form->picImage->geometry().bottomLeft(), offset);
        QCOMPARE(c->size(), size);
    }
    checkGroups();
    // and the view of the larger box shows the picture from where it was
    QVERIFY(form->picImage->view().isDefault());
    const qreal ratio = form->picImage->ratio();
    QCOMPARE(form->picImage->view().boxSize(), QSize(qCeil(911 * ratio), qCeil(572 * ratio)));
}

// Never larger than the screen's free room: where the default size does not fit, a smaller picture box,
// the controls as they are, and where even that is too tall, the controls scroll.
void tst_Layout::theWindowOpensWithinTheScreen() {
    form->placeOnScreen();
    QCoreApplication::processEvents();
    const QRect free = form->screen()->availableGeometry();
    qInfo("screen %dx%d, window %dx%d", free.width(), free.height(), form->width(), form->height());
    QVERIFY(free.contains(form->frameGeometry()));
    QCOMPARE(form->cmdRndColors->size(), QSize(201, 25));
    QCOMPARE(form->Frame1->size(), QSize(417, 105));
    QVERIFY(form->picImage->height() >= FormArea::kLeastBoxHeight);
    // every control can be scrolled into view
    auto* scroll = qobject_cast<QScrollArea*>(form->centralWidget());
    QVERIFY(scroll);
    for (QWidget* c : {static_cast<QWidget*>(form->txtMaskPath), static_cast<QWidget*>(form->Label14),
                       static_cast<QWidget*>(form->picImage)}) {
        scroll->ensureWidgetVisible(c, 0, 0);
        const QRect seen(c->mapTo(scroll->viewport(), QPoint(0, 0)), c->size());
        QVERIFY2(scroll->viewport()->rect().contains(seen) || c == form->picImage, qPrintable(c->accessibleName()));
    }
    checkGroups();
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

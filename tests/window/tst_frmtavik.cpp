/*
 * Drives a real frmTavik window with simulated mouse, keyboard and dialog input and compares the
 * resulting canvas pixel for pixel with an image painted separately. The expectation starts from a
 * copy of the canvas or of the bare picture, gets its glows from the mdlTavik stamp functions or
 * stampDefault(), and is then compared with what the window painted. Files picked in dialogs are
 * queued in choices before the click, and the warnings raised are collected for checking. A
 * function ending in _data fills a table, and the test of the same name runs once for each of its
 * rows.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "form_fixture.h"
#include "frm_tavik.h"
#include "masked_glow.h"
#include "picture_box.h"
#include "radial_glow.h"

// The window, the event helpers and the recorded dialogs and warnings are used here as inherited
// members, so the tests share state through FormFixture and declare none of their own. QObject has
// to be the first base class, because moc requires it there.
class tst_frmTavik : public QObject, public FormFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and around each row of a
    // data-driven one, so painting, field text or queued answers set by one row are renewed by
    // setUp() before the next.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void windowHasTheFixedDesign();
    void controlsSitWhereTheDesignPutsThem_data();
    void controlsSitWhereTheDesignPutsThem();
    void focusMovesInTheDesignOrder();
    void thePictureBoxShowsItsFocus();
    void startUpShowsDefaults();
    void startUpWithoutTheDefaultBackgroundWarnsAndShowsBlack();

    void pressWithAnyButtonPaintsOneGlow_data();
    void pressWithAnyButtonPaintsOneGlow();
    void leftDragPaintsATrailOtherDragsDoNot_data();
    void leftDragPaintsATrailOtherDragsDoNot();
    void refreshOnEachClickKeepsOnlyTheNewestGlow();
    void maskCheckBoxChoosesTheGlow();
    void fieldsAreReadAtEveryPress();
    void glowsSurviveRepaints();

    void backgroundLoads_data();
    void backgroundLoads();
    void cancelledBackgroundDialogChangesNothing();
    void maskButtonPresetsAndLoads();
    void cancelledMaskDialogLoadsTheDefault_data();
    void cancelledMaskDialogLoadsTheDefault();
    void maskOfAnotherSizeShapesTheNextGlow();
    void badMaskFilesWarnAndKeepTheMask_data();
    void badMaskFilesWarnAndKeepTheMask();
    void dialogSettingsPersistBetweenButtons();

    void presetsGiveOnlyTheTableRows();
    void presetsAtTheEndsComeHalfAsOften();

    void badFieldTextPaintsNothing_data();
    void badFieldTextPaintsNothing();
    void fieldTextForms_data();
    void fieldTextForms();
};

void tst_frmTavik::windowHasTheFixedDesign() {
    // the picture's name, then the program's, with the mark for unsaved painting
    QCOMPARE(form->windowTitle(), QStringLiteral("Geyser.jpg[*] \u2013 Tavik effect"));
    // at its default size the design's area, with the menu bar above and the status bar below
    QCOMPARE(form->formArea()->size(), QSize(431, 625));
    // The height of the whole window is left out of the comparison, because the menu bar and the
    // status bar add to the design's 625 pixels by an amount that depends on the style.
    QCOMPARE(form->size().width(), 431);
    // The maximum size must exceed the design in both directions, so the window can be enlarged
    // although it opens at the design's size.
    QVERIFY(form->maximumSize().width() > 431 && form->maximumSize().height() > 625);
    QVERIFY(!form->windowIcon().isNull());
    QCOMPARE(form->windowIcon().pixmap(32, 32).size(), QSize(32, 32));
    // The caption colour is compared with the palette's own highlight colour and not with a fixed
    // RGB value, so the check holds under a light or a dark theme.
    for (QLabel* caption : {form->Label1, form->Label2, form->Label3, form->Label4})
        QCOMPARE(caption->palette().color(QPalette::WindowText),
                 caption->palette().color(QPalette::Highlight));
    for (QLabel* text : {form->Label5, form->Label6, form->Label14}) {
        QVERIFY(text->wordWrap());
        // the text fits its label at the program's font
        QVERIFY2(text->heightForWidth(text->width()) <= text->height(), qPrintable(text->text()));
    }
    // every caption fits its control at the program's font
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{form->cmdMask, form->cmdRefreshPicture, form->cmdLoadImage,
                                                 form->cmdRndColors, form->chkUseMask, form->chkRefresh})
        QVERIFY2(button->sizeHint().width() <= button->width() + 10 &&
                     button->fontMetrics().horizontalAdvance(button->text()) < button->width() - 8,
                 qPrintable(button->text()));
    for (QLabel* caption : {form->Label1, form->Label2, form->Label3, form->Label4})
        QVERIFY(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->width());
}

// A row gives a control's name, its rectangle relative to its parent widget and its text. The name
// is looked up in the map of the test below, so a new row needs an entry there as well.
void tst_frmTavik::controlsSitWhereTheDesignPutsThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("txtMaskPath") << "txtMaskPath" << QRect(16, 432, 201, 19) << QString();
    QTest::newRow("chkUseMask") << "chkUseMask" << QRect(16, 408, 193, 17) << "Use the mask";
    // The box is 4 pixels larger each way than the 173 by 53 built-in mask that it shows at
    // start-up, which leaves a border of 2 pixels on each side.
    QTest::newRow("picMask") << "picMask" << QRect(232, 384, 177, 57) << QString();
    QTest::newRow("cmdMask") << "cmdMask" << QRect(16, 384, 201, 25) << "Choose a mask ...";
    QTest::newRow("cmdRefreshPicture")
        << "cmdRefreshPicture" << QRect(224, 496, 193, 25) << "Refresh picture";
    QTest::newRow("chkRefresh") << "chkRefresh" << QRect(16, 336, 137, 17) << "Refresh on each click";
    QTest::newRow("cmdLoadImage") << "cmdLoadImage" << QRect(16, 496, 193, 25)
                                  << "Change background picture...";
    QTest::newRow("cmdRndColors") << "cmdRndColors" << QRect(16, 304, 201, 25)
                                  << "Randomly get a pre-defined cool color";
    QTest::newRow("txtBlue") << "txtBlue" << QRect(312, 320, 33, 19) << "40";
    QTest::newRow("txtGreen") << "txtGreen" << QRect(272, 320, 33, 19) << "15";
    QTest::newRow("txtRed") << "txtRed" << QRect(232, 320, 33, 19) << "5";
    QTest::newRow("txtRadius") << "txtRadius" << QRect(360, 320, 33, 19) << "7";
    QTest::newRow("picImage") << "picImage" << QRect(8, 8, 415, 276) << QString();
    QTest::newRow("Frame1") << "Frame1" << QRect(8, 368, 417, 105) << "Mask";
    QTest::newRow("Frame2") << "Frame2" << QRect(8, 288, 417, 73) << "Effect settings";
    // The four labels in Frame2 are measured from the frame's corner. Label1's x of 352 plus the
    // frame's 8 gives 360, which is the x of txtRadius, the field it stands above.
    QTest::newRow("Label4 in Frame2") << "Label4" << QRect(304, 16, 41, 17) << "Blue";
    QTest::newRow("Label3 in Frame2") << "Label3" << QRect(264, 16, 41, 17) << "Green";
    QTest::newRow("Label2 in Frame2") << "Label2" << QRect(224, 16, 41, 17) << "Red";
    QTest::newRow("Label1 in Frame2") << "Label1" << QRect(352, 16, 41, 17) << "Radius";
    QTest::newRow("Frame3") << "Frame3" << QRect(8, 480, 417, 49) << "Background";
    QTest::newRow("Label14")
        << "Label14" << QRect(248, 544, 177, 81)
        << "Remember that too high values will make the light a white circle! To see a light with no "
           "color (white), just make all values the same. Also, the effects don't look very good on "
           "bright backgrounds (like the sky here).";
    QTest::newRow("Label6")
        << "Label6" << QRect(8, 576, 241, 33)
        << "Then, you can play around with them, clicking the picture again to see it in action!";
    QTest::newRow("Label5") << "Label5" << QRect(8, 544, 233, 25)
                            << "Click the picture to see the effect with the default values.";
}

void tst_frmTavik::controlsSitWhereTheDesignPutsThem() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    const std::map<QString, QWidget*> controls = {{"txtMaskPath", form->txtMaskPath},
                                                  {"chkUseMask", form->chkUseMask},
                                                  {"picMask", form->picMask},
                                                  {"cmdMask", form->cmdMask},
                                                  {"cmdRefreshPicture", form->cmdRefreshPicture},
                                                  {"chkRefresh", form->chkRefresh},
                                                  {"cmdLoadImage", form->cmdLoadImage},
                                                  {"cmdRndColors", form->cmdRndColors},
                                                  {"txtBlue", form->txtBlue},
                                                  {"txtGreen", form->txtGreen},
                                                  {"txtRed", form->txtRed},
                                                  {"txtRadius", form->txtRadius},
                                                  {"picImage", form->picImage},
                                                  {"Frame1", form->Frame1},
                                                  {"Frame2", form->Frame2},
                                                  {"Label4", form->Label4},
                                                  {"Label3", form->Label3},
                                                  {"Label2", form->Label2},
                                                  {"Label1", form->Label1},
                                                  {"Frame3", form->Frame3},
                                                  {"Label14", form->Label14},
                                                  {"Label6", form->Label6},
                                                  {"Label5", form->Label5}};
    // at() throws for an unknown name, so a misspelt row cannot pass unnoticed as a null control.
    QWidget* control = controls.at(name);
    QCOMPARE(control->geometry(), geometry);
    // isVisible() is true only when the parents are shown too, so this needs a window that is
    // already on show.
    QVERIFY(control->isVisible() && control->isEnabled());
    // the path field starts empty and is filled at start-up
    if (control == form->txtMaskPath) text = folderFile("Mask_2.bmp");
    // qobject_cast gives null for a widget of another class, so the text is compared through
    // whichever cast fits the control. A control that fits none of the four is checked for its
    // place and state alone.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->text(), text);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) QCOMPARE(button->text(), text);
    if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
    if (auto* frame = qobject_cast<QGroupBox*>(control)) QCOMPARE(frame->title(), text);
}

// The design's order, round and round: after the mask path the picture again, with no stop between that
// shows nothing (the scroll area the controls lie in was one).
void tst_frmTavik::focusMovesInTheDesignOrder() {
    // Focus arrives through events after the window is activated, so the check is retried for a
    // while and does not fail on the first look.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->picImage));
    const QList<QWidget*> order = {
        form->picImage,     form->txtRadius,    form->txtRed,     form->txtGreen,          form->txtBlue,
        form->cmdRndColors, form->cmdLoadImage, form->chkRefresh, form->cmdRefreshPicture, form->cmdMask,
        form->picMask,      form->chkUseMask,   form->txtMaskPath};
    // Focus is set on the control before its Tab key, so one link of the chain is tested at a
    // time. The remainder closes the ring: for the last index, 12, (12 + 1) % 13 is 0, the picture
    // again.
    for (int i = 0; i < order.size(); ++i) {
        order[i]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(order[i], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[(i + 1) % order.size()]);
    }
    // The last Tab of the loop has left the focus on the picture, so one step back has to reach
    // the end of the list.
    QTest::keyClick(form->picImage, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->txtMaskPath));
    // and no other widget of the window is a stop
    for (QWidget* w : form->findChildren<QWidget*>())
        if (w->isVisibleTo(form.get()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            QVERIFY2(order.contains(w), w->metaObject()->className());
}

// With the focus, the picture box's frame stands out against the window around it and against the
// picture inside it: one of its rings contrasts at least 3:1 with each, on every side.
void tst_frmTavik::thePictureBoxShowsItsFocus() {
    // Computes relative luminance from 0 for black to 1 for white. The sRGB channels are made
    // linear first, since their stored values do not grow in proportion to light, and are then
    // weighted by the eye's sensitivity to red, green and blue.
    auto luminance = [](QColor c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    // The lighter colour goes on top whichever argument it is, so the order does not matter and
    // the result is at least 1. Black against white gives (1 + 0.05) / (0 + 0.05) = 21.
    auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    PictureBox* box = form->picImage;
    // Renders the box into a pixmap of its own size, so a pixel of the image has the same
    // coordinates as in the widget.
    auto shot = [&] {
        QPixmap pixmap(box->size());
        box->render(&pixmap);
        return pixmap.toImage();
    };
    // The picture box has the focus at start-up, so the focus is moved to another control before
    // the first shot; otherwise both shots would show the focused frame.
    form->txtRadius->setFocus();
    const QImage without = shot();
    box->setFocus();
    const QImage with = shot();
    const QColor around = form->palette().color(QPalette::Window);
    const int w = box->width(), h = box->height();
    // a pixel of each ring, and of the picture inside, in the middle of each side
    const struct {
        // The points count inwards from the edge: offset 0 is the outer ring, 1 the inner ring and
        // 2 the first pixel of the picture. For a box 415 pixels wide the right side is therefore
        // sampled at x = 414, 413 and 412.
        QPoint outer, inner, picture;
    } sides[] = {{{w / 2, 0}, {w / 2, 1}, {w / 2, 2}},
                 {{w / 2, h - 1}, {w / 2, h - 2}, {w / 2, h - 3}},
                 {{0, h / 2}, {1, h / 2}, {2, h / 2}},
                 {{w - 1, h / 2}, {w - 2, h / 2}, {w - 3, h / 2}}};
    for (const auto& side : sides) {
        const QColor outer = with.pixelColor(side.outer), inner = with.pixelColor(side.inner);
        const QColor picture = with.pixelColor(side.picture);
        // Both rings have to change when the focus comes, so a frame that is drawn all the time
        // does not pass as a focus mark.
        QVERIFY(outer != without.pixelColor(side.outer) && inner != without.pixelColor(side.inner));
        // One ring of sufficient contrast is enough, because a single colour can disappear against
        // its neighbour: a dark ring beside a dark picture needs the light one next to it.
        QVERIFY2(std::max(contrast(outer, around), contrast(inner, around)) >= 3.0, qPrintable(outer.name()));
        QVERIFY2(std::max(contrast(outer, picture), contrast(inner, picture)) >= 3.0,
                 qPrintable(inner.name() + " by " + picture.name()));
        QVERIFY2(contrast(outer, inner) >= 3.0, qPrintable(outer.name() + " and " + inner.name()));
    }
}

// Checks the state that start-up leaves behind: paths, check boxes, both picture boxes and two
// rows of the preset table.
void tst_frmTavik::startUpShowsDefaults() {
    QVERIFY(warnings.isEmpty());
    QCOMPARE(form->BackgroundPath, folderFile("Geyser.jpg"));
    QCOMPARE(form->txtMaskPath->text(), folderFile("Mask_2.bmp"));
    QVERIFY(form->chkUseMask->isChecked());
    QVERIFY(!form->chkRefresh->isChecked());
    // the built-in mask, not the file the path field names
    QCOMPARE(form->picMask->ScaleWidth(), 173);
    QCOMPARE(form->picMask->ScaleHeight(), 53);
    QCOMPARE(mask(), Rgbx(QImage(":/builtin_mask.bmp")));
    // the canvas is the whole background; the box shows it from the top-left, cut off at its inner size
    const QImage geyser = QImage(folderFile("Geyser.jpg")).convertToFormat(QImage::Format_RGBX8888);
    QCOMPARE(form->picImage->ScaleWidth(), 480);
    QCOMPARE(form->picImage->ScaleHeight(), 320);
    QCOMPARE(canvas(), geyser);
    // The view has to be the default one for the next comparison, which expects the canvas
    // unscaled from its top-left corner. The box of 415 by 276 less its 2-pixel borders shows 411
    // by 272 of the 480 by 320 pixels.
    QVERIFY(form->picImage->view().isDefault());
    QCOMPARE(form->picImage->shown(), geyser.copy(0, 0, 411, 272));
    // The expected rows are named variables because the commas of a braced list would split the
    // macro's arguments. Row 4 holds 5, 15 and 40, the same colour that the three fields show at
    // start-up; row 9 is the last of the table.
    const std::array<std::uint8_t, 3> preset4 = {5, 15, 40};
    QCOMPARE(form->PresetColors[4], preset4);
    const std::array<std::uint8_t, 3> preset9 = {7, 20, 0};
    QCOMPARE(form->PresetColors[9], preset9);
}

void tst_frmTavik::startUpWithoutTheDefaultBackgroundWarnsAndShowsBlack() {
    QTemporaryDir empty;
    // A second form is built on an empty folder beside the fixture's own, so its default picture
    // cannot be found.
    frmTavik bare(empty.path());
    QStringList seen;
    // The presenter has to be in place before Load(), since the warning comes during that call. It
    // records the text and returns at once, where a real message box would wait for a user.
    bare.warningBox.setPresenter([&seen, &bare](QWidget*, const QString& text, const QString&) {
        QVERIFY(!bare.isVisible());  // start-up runs before the window is shown
        seen << text;
    });
    bare.Load();
    QCOMPARE(seen, QStringList{"There was an error displaying the image."});
    // Without a picture the canvas still has the inner size of the box, 411 by 272, and is filled
    // with black.
    QImage black(411, 272, QImage::Format_RGBX8888);
    black.fill(Qt::black);
    QCOMPARE(bare.document().canvas(), black);
    // The path is kept although nothing could be loaded from it.
    QCOMPARE(bare.BackgroundPath, empty.path() + "/Geyser.jpg");
}

void tst_frmTavik::pressWithAnyButtonPaintsOneGlow_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers();
    QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers();
    QTest::newRow("middle with shift") << Qt::MiddleButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

void tst_frmTavik::pressWithAnyButtonPaintsOneGlow() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    // The copy of the canvas has to be taken before the press; taken afterwards it would already
    // hold the glow and the stamp would be laid on twice.
    Expected expected(canvas());
    stampDefault(expected, 120, 80);
    Mouse(form->picImage, QEvent::MouseButtonPress, QPointF(120, 80), button, button, modifiers);
    QCOMPARE(canvas(), expected.image);
    // Guards against an empty success: if neither the window nor the stamp had painted, the
    // comparison above would still hold.
    QVERIFY(canvas() != Expected(picture()).image);
}

void tst_frmTavik::leftDragPaintsATrailOtherDragsDoNot_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    // The buttons that the move events report as held, which may differ from the one that was
    // pressed: the last row presses the left button but moves with left and right down, and
    // expects no trail.
    QTest::addColumn<Qt::MouseButtons>("held");
    QTest::addColumn<bool>("trail");
    QTest::newRow("left drag paints a trail") << Qt::LeftButton << Qt::MouseButtons(Qt::LeftButton) << true;
    QTest::newRow("right drag paints once") << Qt::RightButton << Qt::MouseButtons(Qt::RightButton) << false;
    QTest::newRow("middle drag paints once")
        << Qt::MiddleButton << Qt::MouseButtons(Qt::MiddleButton) << false;
    QTest::newRow("two buttons paint once")
        << Qt::LeftButton << Qt::MouseButtons(Qt::LeftButton | Qt::RightButton) << false;
}

void tst_frmTavik::leftDragPaintsATrailOtherDragsDoNot() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::MouseButtons, held);
    QFETCH(bool, trail);
    Expected expected(canvas());
    // Two of the points have halves, such as 80.5 and 215.5, so the trail has to use the
    // fractional position; rounding it first could shift the glow against the expectation.
    const QList<QPointF> path = {{40, 200}, {60, 204}, {80.5, 210}, {100, 215.5}, {300, 10}};
    // The press paints with whichever button it is made, so the first glow is expected in all the
    // rows. The trail column decides about the moves alone.
    stampDefault(expected, 40, 200);
    press(path[0], button);
    for (int i = 1; i < path.size(); ++i) {
        move(path[i], held);
        if (trail) stampDefault(expected, float(path[i].x()), float(path[i].y()));
    }
    release(path.last(), button);
    move(QPointF(200, 100), Qt::NoButton);  // hovering paints nothing
    QCOMPARE(canvas(), expected.image);
}

// With the box checked, a drag counts like repeated clicks: the picture is restored before each
// new glow. After a press and two moves the glow at (130, 170) is left alone on the picture.
void tst_frmTavik::refreshOnEachClickKeepsOnlyTheNewestGlow() {
    form->chkRefresh->setChecked(true);
    press(QPointF(50, 150));
    move(QPointF(90, 160), Qt::LeftButton);
    move(QPointF(130, 170), Qt::LeftButton);
    // The expectation starts from the bare picture and not from the canvas, because the earlier
    // glows must be gone.
    Expected expected(picture());
    stampDefault(expected, 130, 170);
    QCOMPARE(canvas(), expected.image);
    QVERIFY(warnings.isEmpty());
}

void tst_frmTavik::maskCheckBoxChoosesTheGlow() {
    form->chkUseMask->setChecked(false);
    form->txtRadius->setText(QStringLiteral("7.9"));  // radius 7 in 3 steps
    Expected expected(canvas());
    mdlTavik::Surface s = expected.surface();
    // The round glow is stamped directly with the default colour 5, 15, 40, so this fails if the
    // window uses the mask although the box is unchecked.
    mdlTavik::StampRadialGlow(s, 200, 230, 5, 15, 40, 7, 3);
    press(QPointF(200, 230));
    QCOMPARE(canvas(), expected.image);

    form->chkUseMask->setChecked(true);
    // The radius field still reads 7.9 here. The masked glow has to drop the fraction too, or it
    // would not match the default stamp, and it is added to the image that already holds the round
    // glow.
    stampDefault(expected, 10, 230);
    press(QPointF(10, 230));
    QCOMPARE(canvas(), expected.image);
}

// Paints once with the defaults, then changes the fields without any further signal to the window
// and paints again. Values remembered from the first press would give the wrong second glow.
void tst_frmTavik::fieldsAreReadAtEveryPress() {
    Expected expected(canvas());
    stampDefault(expected, 20, 190);
    press(QPointF(20, 190));
    release(QPointF(20, 190));
    form->txtRed->setText(QStringLiteral("12.7"));  // the floor: 12
    form->txtGreen->setText(QStringLiteral("0"));
    form->txtRadius->setText(QStringLiteral("3"));
    mdlTavik::Surface s = expected.surface();
    const mdlTavik::Surface m = maskSurface();
    // Blue was not changed and stays at 40, so the colour is 12, 0, 40 with a radius of 3. The
    // sizes 173 and 53 are those of the built-in mask.
    mdlTavik::StampMaskedGlow(s, m, 173, 53, 200, 200, 12, 0, 40, 3);
    press(QPointF(200, 200));
    QCOMPARE(canvas(), expected.image);
}

// A passing window or a minimise makes the toolkit repaint the box; the painting must not go.
void tst_frmTavik::glowsSurviveRepaints() {
    form->chkUseMask->setChecked(false);
    const QImage before = canvas();
    press(QPointF(300, 230));
    QVERIFY(canvas() != before);
    form->hide();
    form->show();
    // The window system shows the window at some later time, so the test waits for it before it
    // repaints and grabs the box.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->picImage->repaint();
    const QImage onScreen = form->picImage->grab().toImage().convertToFormat(QImage::Format_RGBX8888);
    // The canvas begins inside the border, so canvas point (300, 230) lies further right and down
    // in the grabbed widget by the border's width.
    const QPoint centre(300 + PictureBox::kBorder, 230 + PictureBox::kBorder);
    QCOMPARE(onScreen.pixel(centre), canvas().pixel(300, 230));
    // The glow must also differ from the old background, because the comparison above would hold
    // as well if both the canvas and the screen had lost it.
    QVERIFY(onScreen.pixel(centre) != before.pixel(300, 230));
}

void tst_frmTavik::backgroundLoads_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");  // written first, unless empty and the file is to be missing
    QTest::addColumn<bool>("loads");
    QFile geyser(TAVIK_RESOURCES "/Geyser.jpg");
    geyser.open(QIODevice::ReadOnly);
    const QByteArray jpeg = geyser.readAll();
    QFile mask(TAVIK_RESOURCES "/Mask_1.bmp");
    mask.open(QIODevice::ReadOnly);
    const QByteArray bmp = mask.readAll();
    // The first 54 bytes of a BMP are its 14-byte file header and 40-byte information header.
    // Width and height are 4-byte values at offsets 18 and 22, so the two copies below change the
    // declared size and nothing else.
    QByteArray huge = bmp.left(54);
    const qint32 side = 40000;  // 40000 x 40000 pixels declared, far past what the reader will hold
    std::memcpy(huge.data() + 18, &side, 4);
    std::memcpy(huge.data() + 22, &side, 4);
    QTest::newRow("a good picture") << "other.bmp" << bmp << true;
    QTest::newRow("a missing file") << "missing.jpg" << QByteArray() << false;
    // QByteArray("") is empty but not null, and the test writes a file whenever the bytes are not
    // null. This row therefore gets a file of length 0, while the missing file above, with its
    // null QByteArray(), gets none.
    QTest::newRow("an empty file") << "empty.jpg" << QByteArray("") << false;
    QTest::newRow("a truncated JPEG") << "cut.jpg" << jpeg.left(jpeg.size() / 2) << false;
    QTest::newRow("a truncated BMP") << "cut.bmp" << bmp.left(bmp.size() / 2) << false;
    QTest::newRow("not a picture") << "notes.jpg" << QByteArray("just some text, not a picture\n") << false;
    QTest::newRow("too large to hold") << "huge.bmp" << huge << false;
    QTest::newRow("an empty path") << "" << QByteArray() << false;
}

// Puts a glow on the canvas, picks the row's file and checks three things: the path is taken over,
// the picture changes only if the file loads, and the glows are dropped in either case.
void tst_frmTavik::backgroundLoads() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    if (!bytes.isNull()) writeFile(file, bytes);
    const QImage shownBefore = picture();
    // Without this glow there would be no unsaved painting, and so no reason for the one save
    // question that is expected below.
    press(QPointF(100, 100));
    saveAnswer = QMessageBox::Discard;  // the painting may go
    choices << (file.isEmpty() ? QString() : folderFile(file));
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    QCOMPARE(dialogsSeen.size(), 1);
    QCOMPARE(saveQuestions.size(), 1);
    // The chosen path is stored even when the file cannot be shown, unlike the picture, which
    // stays as it was.
    QCOMPARE(form->BackgroundPath, file.isEmpty() ? QString() : folderFile(file));
    if (loads) {
        QVERIFY(warnings.isEmpty());
        QCOMPARE(picture(), Rgbx(QImage(folderFile(file))));
    } else {
        QCOMPARE(warnings, QStringList{"There was an error displaying the image."});
        QCOMPARE(picture(), shownBefore);
    }
    // either way the glows are gone: the canvas is the picture alone (black beside a small one)
    Expected plain(
        QImage(picture().size().expandedTo(QSize(411, 272)), QImage::Format_RGBX8888));
    // A new QImage holds undefined pixels, so it is filled before the picture is drawn.
    // expandedTo() takes the larger value for each side: a 480 by 320 picture keeps its size, and
    // one smaller both ways gets a canvas of 411 by 272.
    plain.image.fill(Qt::black);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the image is compared.
    QPainter(&plain.image).drawImage(0, 0, picture());
    QCOMPARE(canvas(), plain.image);
}

// Cancelling keeps the path, the picture and the glow already painted, and gives no warning. The
// mask button behaves differently: its cancel loads a default file.
void tst_frmTavik::cancelledBackgroundDialogChangesNothing() {
    press(QPointF(100, 100));
    const QImage painted = canvas();
    choices << "<cancel>";
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    QCOMPARE(form->BackgroundPath, folderFile("Geyser.jpg"));
    QCOMPARE(canvas(), painted);
    QVERIFY(warnings.isEmpty());
}

void tst_frmTavik::maskButtonPresetsAndLoads() {
    // A path typed by the user is not handed to the dialog: the dialog is still opened with
    // Mask_1.bmp, and the chosen file then replaces the typed text.
    form->txtMaskPath->setText(QStringLiteral("/typed/by/the/user.bmp"));
    choices << folderFile("Mask_2.bmp");
    QTest::mouseClick(form->cmdMask, Qt::LeftButton);
    QCOMPARE(dialogsSeen.size(), 1);
    QCOMPARE(dialogsSeen[0].FileName, folderFile("Mask_1.bmp"));
    QCOMPARE(form->txtMaskPath->text(), folderFile("Mask_2.bmp"));
    QCOMPARE(mask(), fileImage("Mask_2.bmp"));
    QVERIFY(warnings.isEmpty());
}

void tst_frmTavik::cancelledMaskDialogLoadsTheDefault_data() {
    QTest::addColumn<bool>("reportsEmpty");
    QTest::newRow("dialog keeps the preset") << false;
    QTest::newRow("dialog reports no name") << true;
}

void tst_frmTavik::cancelledMaskDialogLoadsTheDefault() {
    QFETCH(bool, reportsEmpty);
    // This chooser stands in for the dialog and returns false for a cancel. It either leaves the
    // preset name in FileName or clears it, and both ways must end with Mask_1.bmp loaded.
    form->CommonDialog1.setChooser([reportsEmpty](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
        if (reportsEmpty) dialog.FileName.clear();
        return false;
    });
    QTest::mouseClick(form->cmdMask, Qt::LeftButton);
    QCOMPARE(form->txtMaskPath->text(), folderFile("Mask_1.bmp"));
    QCOMPARE(mask(), fileImage("Mask_1.bmp"));
}

void tst_frmTavik::maskOfAnotherSizeShapesTheNextGlow() {
    choices << folderFile("Mask_2.bmp");  // 36 x 84, taller than wide
    QTest::mouseClick(form->cmdMask, Qt::LeftButton);
    QCOMPARE(form->picMask->ScaleWidth(), 36);
    QCOMPARE(form->picMask->ScaleHeight(), 84);
    // The box follows the mask's size, 36 + 4 by 84 + 4 with its borders, while its top-left
    // corner stays where the design put it.
    QCOMPARE(form->picMask->size(), QSize(40, 88));
    QCOMPARE(form->picMask->pos(), QPoint(232, 384));
    Expected expected(canvas());
    QImage mask = QImage(folderFile("Mask_2.bmp")).convertToFormat(QImage::Format_RGBX8888);
    mdlTavik::Surface s = expected.surface();
    // The size passed is that of the new mask, 36 by 84. A window that kept the old 173 by 53
    // would paint a glow of another shape.
    mdlTavik::StampMaskedGlow(s, SurfaceOf(mask), 36, 84, 150, 120, 5, 15, 40, 7);
    press(QPointF(150, 120));
    QCOMPARE(canvas(), expected.image);
}

void tst_frmTavik::badMaskFilesWarnAndKeepTheMask_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing") << QByteArray();
    // The text begins with the two letters that mark a BMP file, so it looks like a bitmap at
    // first and fails when the rest of the header is read.
    QTest::newRow("corrupt") << QByteArray("BM not really a bitmap");
}

void tst_frmTavik::badMaskFilesWarnAndKeepTheMask() {
    QFETCH(QByteArray, bytes);
    if (!bytes.isNull()) writeFile("bad.bmp", bytes);
    const QImage builtIn = mask();
    // before the background button sets the flags, a name that does not exist is accepted
    choices << folderFile("bad.bmp");
    QTest::mouseClick(form->cmdMask, Qt::LeftButton);
    QCOMPARE(dialogsSeen[0].Flags, 0);
    QCOMPARE(warnings, QStringList{"There was an error displaying the mask image."});
    QCOMPARE(mask(), builtIn);
    QCOMPARE(form->picMask->ScaleWidth(), 173);
    // The field shows the path that was chosen, although the mask in use is still the built-in
    // one.
    QCOMPARE(form->txtMaskPath->text(), folderFile("bad.bmp"));
}

// Both buttons share one dialog object, so what one of them sets is still there when the other
// opens it. The order of the clicks matters: mask, background, then mask again.
void tst_frmTavik::dialogSettingsPersistBetweenButtons() {
    choices << "<cancel>"
            << "<cancel>"
            << "<cancel>";
    QTest::mouseClick(form->cmdMask, Qt::LeftButton);
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    QTest::mouseClick(form->cmdMask, Qt::LeftButton);
    QCOMPARE(dialogsSeen.size(), 3);
    // the background's first starts in the user's pictures folder, where the first save is proposed
    const QString pictures = QFileInfo(form->saveDialog.FileName).absolutePath();
    QCOMPARE(dialogsSeen[0].InitDir, QString());
    QCOMPARE(dialogsSeen[1].InitDir, pictures);
    QCOMPARE(dialogsSeen[1].Flags, CommonDialog::kFileMustExist);
    QCOMPARE(dialogsSeen[1].FileName, folderFile("Mask_1.bmp"));  // left by the mask button
    // The mask button leaves folder and flags alone, so its second dialog has those of the
    // background button, where its first had no folder and no flags.
    QCOMPARE(dialogsSeen[2].InitDir, pictures);
    QCOMPARE(dialogsSeen[2].Flags, CommonDialog::kFileMustExist);
}

void tst_frmTavik::presetsGiveOnlyTheTableRows() {
    // A preset sets the three colours but not the radius, so a value other than the default 7 must
    // still be there at the end.
    form->txtRadius->setText(QStringLiteral("12"));
    const QList<QList<int>> table = {{25, 15, 50}, {50, 20, 10}, {15, 40, 5}, {10, 20, 60}, {5, 15, 40},
                                     {60, 15, 35}, {30, 20, 15}, {15, 0, 60}, {60, 15, 0},  {7, 20, 0}};
    const QImage before = canvas();
    // The rarest rows come up once in 18 draws. The chance that one given row is missed in 300
    // draws is (17/18)^300, about 4 in 100 million, so practically the whole table is exercised.
    for (int n = 0; n < 300; ++n) {
        QTest::mouseClick(form->cmdRndColors, Qt::LeftButton);
        const QList<int> shown = {form->txtRed->text().toInt(), form->txtGreen->text().toInt(),
                                  form->txtBlue->text().toInt()};
        // The index is checked before it is used to read the table, which has the rows 0 to 9.
        QVERIFY(form->PresetIndex <= 9);
        QCOMPARE(shown, table[form->PresetIndex]);
        // toInt() also accepts spaces around a number or a plus sign, so the text itself is
        // compared to rule these out.
        QCOMPARE(form->txtRed->text(), QString::number(shown[0]));  // plain digits
    }
    QCOMPARE(form->txtRadius->text(), QStringLiteral("12"));
    QCOMPARE(canvas(), before);
}

void tst_frmTavik::presetsAtTheEndsComeHalfAsOften() {
    // The empty braces set all ten counters to 0, which the counting relies on.
    std::array<int, 10> seen{};
    const int presses = 18000;
    for (int n = 0; n < presses; ++n) {
        // The handler is called directly, which spares the mouse events of 18000 clicks.
        form->cmdRndColors_Click();
        ++seen[form->PresetIndex];
    }
    // expected 1000 for presets 0 and 9 and 2000 for each other; the bounds are over five deviations wide
    for (int i : {0, 9}) QVERIFY2(seen[i] > 850 && seen[i] < 1150, qPrintable(QString::number(seen[i])));
    // The inner presets each expect 18000 / 9 = 2000 and the two at the ends half of that, and 8 x
    // 2000 + 2 x 1000 gives 18000 again. Rounding an even draw between 0 and 9 to the nearest
    // whole number has this distribution.
    for (int i = 1; i <= 8; ++i)
        QVERIFY2(seen[i] > 1800 && seen[i] < 2200, qPrintable(QString::number(seen[i])));
}

void tst_frmTavik::badFieldTextPaintsNothing_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // The kind of glow matters because the two have different limits for the radius.
    QTest::addColumn<bool>("useMask");
    QTest::newRow("red not a number") << "txtRed"
                                      << "abc" << true;
    QTest::newRow("green empty") << "txtGreen"
                                 << "" << true;
    QTest::newRow("blue above 255") << "txtBlue"
                                    << "256" << true;
    // Cutting off the fraction first would turn -0.5 into 0, a valid value, so the range has to be
    // checked on the number as typed.
    QTest::newRow("red below 0") << "txtRed"
                                 << "-0.5" << false;
    QTest::newRow("radius negative") << "txtRadius"
                                     << "-1" << false;
    // One more than 32767, the largest value of the 16-bit radius that the masked glow takes.
    QTest::newRow("radius beyond the mask glow") << "txtRadius"
                                                 << "32768" << true;
    // One more than 2147483647, the largest value of a signed 32-bit number.
    QTest::newRow("radius beyond the round glow") << "txtRadius"
                                                  << "2147483648" << false;
    // Too large for a double, so it is read as infinity or refused; in both cases it must not
    // reach the stamp.
    QTest::newRow("radius infinite") << "txtRadius"
                                     << "1e999" << false;
}

void tst_frmTavik::badFieldTextPaintsNothing() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, useMask);
    const std::map<QString, QLineEdit*> fields = {{"txtRed", form->txtRed},
                                                  {"txtGreen", form->txtGreen},
                                                  {"txtBlue", form->txtBlue},
                                                  {"txtRadius", form->txtRadius}};
    QLineEdit* edit = fields.at(field);
    form->chkUseMask->setChecked(useMask);
    form->chkRefresh->setChecked(true);  // bad text must not erase the painting either
    // Paints one glow while the fields are still good, so there is something that the later
    // presses could wrongly erase.
    press(QPointF(30, 30));
    release(QPointF(30, 30));
    const QImage painted = canvas();
    edit->setText(text);
    press(QPointF(200, 200));
    move(QPointF(210, 210), Qt::LeftButton);
    QCOMPARE(canvas(), painted);
    // A bad field is reported without a message box: its text stays as typed, its tooltip names
    // the permitted range and its background changes colour.
    QVERIFY(warnings.isEmpty());
    QCOMPARE(edit->text(), text);
    QVERIFY(edit->toolTip().contains("takes a number from 0 to"));
    // The mask path serves as the sample of an unmarked field, since it is not one of the four
    // number fields.
    QVERIFY(edit->palette().color(QPalette::Base) != form->txtMaskPath->palette().color(QPalette::Base));
    // the other fields are not marked, and a good value clears the mark and paints again
    for (auto [name, other] : fields)
        if (other != edit) QVERIFY(other->property("fieldProblem").toString().isEmpty());
    // The value has to be valid for the field under test. Refresh is still on, so the next press
    // replaces the glow at (30, 30) with one at (200, 200) and the canvas must differ from the
    // earlier copy.
    edit->setText(field == "txtRadius" ? QStringLiteral("7") : QStringLiteral("10"));
    press(QPointF(200, 200));
    QVERIFY(canvas() != painted);
    QVERIFY(edit->property("fieldProblem").toString().isEmpty());
    // Once the mark is cleared, the tooltip is again the same text as the accessible description.
    QCOMPARE(edit->toolTip(), edit->accessibleDescription());
}

void tst_frmTavik::fieldTextForms_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("red");
    QTest::addColumn<QString>("radius");
    QTest::addColumn<int>("expectedRed");
    QTest::addColumn<int>("expectedRadius");
    QTest::newRow("spaces around") << "C"
                                   << "  12  "
                                   << " 7 " << 12 << 7;
    QTest::newRow("fraction dropped") << "C"
                                      << "12.7"
                                      << "7.9" << 12 << 7;
    // The comma counts as the decimal sign under a German locale, so 12,7 gives 12 and 4,5 gives
    // 4. The next row shows that the point is understood there as well.
    QTest::newRow("German decimal comma") << "de_DE"
                                          << "12,7"
                                          << "4,5" << 12 << 4;
    QTest::newRow("German locale, plain point") << "de_DE"
                                                << "12.7"
                                                << "4" << 12 << 4;
    QTest::newRow("exponent") << "C"
                              << "1e1"
                              << "5" << 10 << 5;
}

void tst_frmTavik::fieldTextForms() {
    QFETCH(QString, locale);
    QFETCH(QString, red);
    QFETCH(QString, radius);
    QFETCH(int, expectedRed);
    QFETCH(int, expectedRadius);
    // A default-constructed QLocale is a copy of the current default, kept here so that it can be
    // put back.
    const QLocale previous;
    QLocale::setDefault(QLocale(locale));
    form->txtRed->setText(red);
    form->txtRadius->setText(radius);
    Expected expected(canvas());
    mdlTavik::Surface s = expected.surface();
    const mdlTavik::Surface m = maskSurface();
    mdlTavik::StampMaskedGlow(s, m, 173, 53, 60, 180, std::uint8_t(expectedRed), 15, 40,
                              std::int16_t(expectedRadius));
    // The fields are read during the press, so the press has to come while the row's locale is
    // still the default.
    press(QPointF(60, 180));
    // The locale is restored before the comparison, because a failing QCOMPARE returns from the
    // function at once and would leave the German locale to the tests that follow.
    QLocale::setDefault(previous);
    QCOMPARE(canvas(), expected.image);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_frmTavik)
#include "tst_frmtavik.moc"

// The window as an editor: menus that do what their keys do, the status bar, scroll bars in step with
// the view, the title's name and modified mark, pictures opened fitted, keys that never trap, dialogs
// that say what they are for, and a place remembered.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QWheelEvent>
#include <QTest>
#include <QtMath>
#include <cstring>

#include "canvas_view.h"
#include "form_fixture.h"
#include "keys_window.h"
#include "radial_glow.h"
#include "test_images.h"

using test_images::Detailed;

class tst_Window : public QObject, public FormFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void everyMenuActionHasItsKey_data();
    void everyMenuActionHasItsKey();
    void menuActionsDoWhatTheButtonsAndKeysDo();
    void theKeysWindowListsEveryKey();
    void theStatusBarSaysZoomPositionPictureAndPreview();
    void scrollBarsMoveWithTheView();
    void theTitleNamesThePictureAndMarksUnsavedPainting();
    void openedPicturesAreFittedAndCentred_data();
    void openedPicturesAreFittedAndCentred();
    void theFitFollowsTheBox();
    void zoomingLeavesTheFit_data();
    void zoomingLeavesTheFit();
    void aRememberedWindowFitsItsFirstPictureToItsBox();
    void recentPicturesReopen();
    void pictureMenuActsAsItsControls();
    void undoAndRedoNameWhatTheyPutBack();
    void afterSaveAsTheWindowNamesTheFileSaved();
    void aSmallerPictureIsSavedAndCopiedAtItsOwnSize();
    void aThinPictureIsPaintedAndSavedAtItsOwnSize_data();
    void aThinPictureIsPaintedAndSavedAtItsOwnSize();
    void aShortFormNeverCutsAWord_data();
    void aShortFormNeverCutsAWord();
    void aLongReportIsReadWhole();
    void keysNeverTrap();
    void dialogsSayWhatTheyAreForAndStartWhereLastUsed();
    void theWindowsPlaceIsRemembered();
    void thePanelsPlaceIsRemembered();

private:
    // The view fitted to the box the picture box has now, the picture's middle at the box's middle.
    void checkFitted(const QString& when);
    void open(const QImage& picture, const QString& name) {
        QVERIFY(picture.save(folderFile(name)));
        choices << folderFile(name);
        form->action("open")->trigger();
        QVERIFY(warnings.isEmpty());
    }
};

void tst_Window::everyMenuActionHasItsKey_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QKeySequence>("keys");
    const std::pair<const char*, QKeySequence> keys[] = {
        {"open", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"save", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"saveAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"saveLog", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
        {"close", QKeySequence(Qt::CTRL | Qt::Key_W)},
        {"quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {"redo", QKeySequence(Qt::CTRL | Qt::Key_Y)},
        {"copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"zoomIn", QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {"zoomIn", QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        {"zoomOut", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {"fit", QKeySequence(Qt::CTRL | Qt::Key_0)},
        {"actualSize", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {"preview", QKeySequence(Qt::Key_P)},
        {"keys", QKeySequence(Qt::Key_F1)},
        {"refresh", QKeySequence(Qt::Key_F5)},
    };
    for (const auto& [name, key] : keys) QTest::addRow("%s %s", name, qPrintable(key.toString())) << name << key;
}

// A key pressed on the picture triggers its menu action, and the menu shows that key.
void tst_Window::everyMenuActionHasItsKey() {
    QFETCH(QString, name);
    QFETCH(QKeySequence, keys);
    QAction* action = form->action(name);
    QVERIFY(action);
    QVERIFY(action->shortcuts().contains(keys));
    QCOMPARE(form->menuBar()->actions().size(), 5);  // File, Edit, Picture, View, Help
    // undo and redo need something to put back
    if (name == "undo" || name == "redo") stroke({{100, 100}});
    if (name == "redo") form->action("undo")->trigger();
    // everything the action would do is answered by the fixture's dialogs and questions
    QSignalSpy triggered(action, &QAction::triggered);
    form->picImage->setFocus();
    QTest::keySequence(form->picImage, keys);
    QCOMPARE(triggered.size(), 1);
}

// The actions do what the buttons and the picture's keys did: a table of what each changes.
void tst_Window::menuActionsDoWhatTheButtonsAndKeysDo() {
    stroke({{100, 100}});
    const QImage painted = canvas();
    form->action("undo")->trigger();
    QVERIFY(canvas() != painted);
    form->action("redo")->trigger();
    QCOMPARE(canvas(), painted);
    form->action("copy")->trigger();
    QCOMPARE(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGBX8888), painted);
    form->action("fit")->trigger();
    QCOMPARE(form->picImage->view().zoom(), form->picImage->view().fitZoom());
    form->action("zoomIn")->trigger();
    QVERIFY(form->picImage->view().zoom() > form->picImage->view().fitZoom());
    form->action("actualSize")->trigger();
    QVERIFY(form->picImage->view().isDefault());
    form->action("preview")->trigger();
    QVERIFY(form->previewOn() && form->action("preview")->isChecked());
    form->action("preview")->trigger();
    QVERIFY(!form->previewOn());
    const QString red = form->txtRed->text();
    QStringList seen;
    for (int i = 0; i < 20; ++i) {
        form->action("preset")->trigger();
        seen << form->txtRed->text();
    }
    QVERIFY(seen.removeDuplicates() < 19);  // only the table's rows
    saveChoices << folderFile("by-menu.png");
    form->action("save")->trigger();
    QVERIFY(QFile::exists(folderFile("by-menu.png")));
    choices << "<cancel>";
    form->action("open")->trigger();
    QCOMPARE(dialogsSeen.size(), 1);
    saveAnswer = QMessageBox::Discard;
    stroke({{200, 100}});
    form->action("quit")->trigger();
    QVERIFY(!form->isVisible());
    (void)red;
}

void tst_Window::theKeysWindowListsEveryKey() {
    form->action("keys")->trigger();
    auto* keys = form->findChild<KeysWindow*>();
    QVERIFY(keys && keys->isVisible());
    for (QAction* a : form->actions())
        for (const QKeySequence& key : a->shortcuts())
            QVERIFY2(keys->listing().contains(key.toString(QKeySequence::NativeText)), qPrintable(key.toString()));
    for (const char* mouse : {"Ctrl+wheel", "Space held with a left drag", "Escape"})
        QVERIFY2(keys->listing().contains(QLatin1String(mouse)), mouse);
}

void tst_Window::theStatusBarSaysZoomPositionPictureAndPreview() {
    QCOMPARE(form->zoomStatus->text(), QStringLiteral("100%"));
    QCOMPARE(form->pictureStatus->text(), QStringLiteral("Geyser.jpg, 480 x 320"));
    move(QPointF(120.5, 80.25), Qt::NoButton);
    QCOMPARE(form->positionStatus->text(), QStringLiteral("120, 80"));
    form->action("zoomIn")->trigger();
    QCOMPARE(form->zoomStatus->text(), QStringLiteral("119%"));  // a quarter octave
    QCOMPARE(form->previewStatus->text(), QString());
    form->action("preview")->trigger();
    QCOMPARE(form->previewStatus->text(), QStringLiteral("Preview"));
    // a short message after a save
    stroke({{50, 50}});
    saveChoices << folderFile("said.png");
    form->action("save")->trigger();
    QVERIFY2(form->statusBar()->currentMessage().startsWith("Saved said.png (480 x 320): PNG"),
             qPrintable(form->statusBar()->currentMessage()));
}

void tst_Window::scrollBarsMoveWithTheView() {
    open(Detailed(2000, 1500), "wide.png");
    form->action("actualSize")->trigger();
    QScrollBar* across = nullptr;
    QScrollBar* down = nullptr;
    for (QScrollBar* bar : form->picImage->findChildren<QScrollBar*>())
        (bar->orientation() == Qt::Horizontal ? across : down) = bar;
    QVERIFY(across && down && across->isVisible() && down->isVisible());
    QCOMPARE(across->maximum(), 2000 - 411);
    QCOMPARE(down->maximum(), 1500 - 272);
    // the wheel moves the bar, and the bar the view
    QWheelEvent wheel(QPointF(100, 100), form->picImage->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->picImage, &wheel);
    QCOMPARE(down->value(), 48);
    across->setValue(700);
    QCOMPARE(form->picImage->view().origin(), QPointF(700, 48));
    // zoomed to the whole picture, nothing is left to scroll
    form->action("fit")->trigger();
    QVERIFY(!across->isVisible() && !down->isVisible());
}

void tst_Window::theTitleNamesThePictureAndMarksUnsavedPainting() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Geyser.jpg[*] \u2013 Tavik effect"));
    QVERIFY(!form->isWindowModified());
    stroke({{100, 100}});
    QVERIFY(form->isWindowModified());
    saveChoices << folderFile("titled.png");
    QVERIFY(form->SavePicture());
    QVERIFY(!form->isWindowModified());
    form->action("undo")->trigger();
    QVERIFY(form->isWindowModified());  // no longer what was saved
    form->action("redo")->trigger();
    QVERIFY(!form->isWindowModified());
    open(Detailed(500, 300), "Kite.png");
    QCOMPARE(form->windowTitle(), QStringLiteral("Kite.png[*] \u2013 Tavik effect"));
}

void tst_Window::openedPicturesAreFittedAndCentred_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("actualSize");  // the View menu's choice
    QTest::addColumn<bool>("fitted");
    QTest::newRow("wide, fitted and centred") << QSize(2000, 600) << false << true;
    QTest::newRow("tall, fitted and centred") << QSize(500, 2000) << false << true;
    QTest::newRow("smaller than the box: actual size") << QSize(300, 200) << false << false;
    QTest::newRow("opened at actual size, as chosen") << QSize(2000, 600) << true << false;
}

void tst_Window::openedPicturesAreFittedAndCentred() {
    QFETCH(QSize, size);
    QFETCH(bool, actualSize);
    QFETCH(bool, fitted);
    form->action("openActual")->setChecked(actualSize);
    open(Detailed(size.width(), size.height()), "opened.png");
    const CanvasView& view = form->picImage->view();
    if (!fitted) {
        QVERIFY(view.isDefault());
        return;
    }
    QCOMPARE(view.zoom(), view.fitZoom());
    QVERIFY(view.zoom() < 1.0);
    // the picture's middle at the box's middle, to the nearest box pixel (the view sits on whole ones)
    const QPointF middle = view.toCanvas(QPointF(view.boxSize().width() / 2.0, view.boxSize().height() / 2.0));
    const double near = 0.5 / view.zoom() + 1e-6;
    QVERIFY(std::abs(middle.x() - size.width() / 2.0) <= near && std::abs(middle.y() - size.height() / 2.0) <= near);
    // and what it shows beside the picture is the box's black
    const QImage& shown = form->picImage->shown();
    QCOMPARE(shown.pixel(0, 0), qRgb(0, 0, 0));
    // painting at the fit lands where it is shown
    const QPointF at(205, 136);
    const QPointF onCanvas = view.toCanvas(at);
    Expected expected(canvas());
    stampDefault(expected, float(onCanvas.x()), float(onCanvas.y()));
    press(at);
    QCOMPARE(canvas(), expected.image);
}

void tst_Window::checkFitted(const QString& when) {
    const CanvasView& view = form->picImage->view();
    const QSize inner = form->picImage->size() - QSize(2, 2) * PictureBox::kBorder;
    const qreal ratio = form->picImage->ratio();
    QVERIFY2(view.boxSize() == QSize(qCeil(inner.width() * ratio), qCeil(inner.height() * ratio)), qPrintable(when));
    QVERIFY2(view.isFitted() && view.zoom() == view.fitZoom(), qPrintable(when));
    const QPointF middle = view.toCanvas(QPointF(view.boxSize().width(), view.boxSize().height()) / 2);
    const double near = 0.5 / view.zoom() + 1e-6;
    const QSize picture = view.canvasSize();
    QVERIFY2(std::abs(middle.x() - picture.width() / 2.0) <= near && std::abs(middle.y() - picture.height() / 2.0) <= near,
             qPrintable(when));
    QCOMPARE(form->zoomStatus->text(), CanvasView::zoomText(view.zoom()));
}

// Opened fitted, the picture is fitted again and centred whenever the box changes size.
void tst_Window::theFitFollowsTheBox() {
    open(Detailed(3000, 2000), "photo.png");
    checkFitted("opened");
    const QSize fitted = form->picImage->view().boxSize();
    form->resize(form->width() + 400, form->height() + 250);
    QTRY_VERIFY(form->picImage->view().boxSize() != fitted);
    checkFitted("resized");
    form->showMaximized();
    QTRY_VERIFY(form->isMaximized());
    QTRY_COMPARE(form->frameGeometry(), form->screen()->availableGeometry());
    checkFitted("maximised");
    // the panel moved to the other side, below, floated, and hidden with F9
    QDockWidget* panel = form->panel();
    auto beside = [&] {
        const QRect box(form->picImage->mapTo(form.get(), QPoint(0, 0)), form->picImage->size());
        return panel->isFloating() || !panel->isVisible() || !box.intersects(panel->geometry());
    };
    for (Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::BottomDockWidgetArea, Qt::RightDockWidgetArea}) {
        form->addDockWidget(area, panel);
        QTRY_VERIFY(form->dockWidgetArea(panel) == area && beside());
        checkFitted(QStringLiteral("panel moved to %1").arg(area));
    }
    panel->setFloating(true);
    QTRY_VERIFY(form->picImage->width() > form->width() - 20);
    checkFitted("panel floating");
    panel->setFloating(false);
    QTRY_VERIFY(beside());
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->picImage->setFocus();
    QTest::keyClick(form->picImage, Qt::Key_F9);
    QTRY_VERIFY(!panel->isVisible());
    QVERIFY(!form->action("panel")->isChecked());
    QTRY_VERIFY(form->picImage->width() > form->width() - 20);
    checkFitted("panel hidden");
    QTest::keyClick(form->picImage, Qt::Key_F9);
    QTRY_VERIFY(panel->isVisible() && beside());
    checkFitted("panel shown");
    form->showNormal();
    QTRY_VERIFY(form->frameGeometry() != form->screen()->availableGeometry());
    checkFitted("restored");
    // another picture fitted with Ctrl+0, maximised
    form->showMaximized();
    QTRY_COMPARE(form->frameGeometry(), form->screen()->availableGeometry());
    open(Detailed(500, 300), "small.png");
    form->action("fit")->trigger();
    checkFitted("another picture fitted");
    form->showNormal();
    QTRY_VERIFY(form->frameGeometry() != form->screen()->availableGeometry());
    checkFitted("another picture, restored");
}

void tst_Window::zoomingLeavesTheFit_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("zoom in") << "zoomIn";
    QTest::newRow("zoom out") << "zoomOut";
    QTest::newRow("actual size") << "actualSize";
    QTest::newRow("ctrl+wheel") << "wheel";
}

// Any zoom or Ctrl+1 leaves the fit: a larger box then keeps the picture point at its centre (at actual
// size from Ctrl+1, the top-left), at the zoom chosen.
void tst_Window::zoomingLeavesTheFit() {
    QFETCH(QString, action);
    open(Detailed(3000, 2000), "photo.png");
    form->action("zoomIn")->trigger();  // so that zooming out is still a zoom
    form->action("fit")->trigger();
    if (action == "wheel") {
        const QPointF at(150, 100);
        QWheelEvent wheel(at, form->picImage->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->picImage, &wheel);
    } else {
        form->action(action)->trigger();
    }
    const CanvasView& view = form->picImage->view();
    QVERIFY(!view.isFitted());
    const double zoom = view.zoom();
    const QPointF centre = view.toCanvas(QPointF(view.boxSize().width(), view.boxSize().height()) / 2);
    const QSize before = view.boxSize();
    form->showMaximized();
    QTRY_VERIFY(view.boxSize() != before);
    QVERIFY(!view.isFitted());
    QCOMPARE(view.zoom(), zoom);
    if (action == "actualSize") {
        QCOMPARE(view.origin(), QPointF(0, 0));
        return;
    }
    const QPointF now = view.toCanvas(QPointF(view.boxSize().width(), view.boxSize().height()) / 2);
    const QSizeF shown = QSizeF(view.canvasSize()) * zoom;
    // where the picture reaches past the larger box the old centre stays, else it is centred
    const QPointF want(shown.width() > view.boxSize().width() ? centre.x() : view.canvasSize().width() / 2.0,
                       shown.height() > view.boxSize().height() ? centre.y() : view.canvasSize().height() / 2.0);
    QVERIFY2(std::abs(now.x() - want.x()) <= 1 / zoom && std::abs(now.y() - want.y()) <= 1 / zoom,
             qPrintable(QStringLiteral("%1, %2 not %3, %4").arg(now.x()).arg(now.y()).arg(want.x()).arg(want.y())));
}

// Started with a photo in a window that was left large, the photo is fitted to the box the window has,
// not to the default one.
void tst_Window::aRememberedWindowFitsItsFirstPictureToItsBox() {
    QVERIFY(Detailed(3000, 2000).save(folderFile("photo.png")));
    form->resize(700, 720);
    form->move(20, 20);
    QCoreApplication::processEvents();
    QVERIFY(form->close());
    form = std::make_unique<frmTavik>(folder->path());
    form->setStartPictures(folderFile("photo.png"), QString());
    form->placeOnScreen();
    form->Load();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->size(), QSize(700, 720));
    QTRY_VERIFY(form->picImage->height() > 600);
    checkFitted("started");
}

void tst_Window::recentPicturesReopen() {
    open(Detailed(500, 300), "first.png");
    open(Detailed(600, 300), "second.png");
    QMenu* recent = form->findChildren<QMenu*>().last();
    for (QMenu* m : form->findChildren<QMenu*>())
        if (m->title().contains("recent")) recent = m;
    QCOMPARE(recent->actions().size(), 2);
    QVERIFY(recent->actions()[0]->text().contains("second.png"));
    recent->actions()[1]->trigger();
    QCOMPARE(form->BackgroundPath, folderFile("first.png"));
    // kept for the next start, ten at most
    const QStringList kept = QSettings("Tavik", "Tavik").value("files/recent").toStringList();
    QCOMPARE(kept.first(), QFileInfo(folderFile("first.png")).absoluteFilePath());
}

// The Picture menu does what the controls do, and its checks and the boxes stay in step both ways.
void tst_Window::pictureMenuActsAsItsControls() {
    QSignalSpy refreshed(form->cmdRefreshPicture, &QPushButton::clicked);
    QSignalSpy chosen(form->cmdMask, &QPushButton::clicked);
    QSignalSpy preset(form->cmdRndColors, &QPushButton::clicked);
    stroke({{100, 100}});
    const QImage painted = canvas();
    form->action("refresh")->trigger();
    QCOMPARE(refreshed.size(), 1);
    QVERIFY(canvas() != painted);
    QCOMPARE(form->action("undo")->text().remove('&'), QStringLiteral("Undo Reload"));
    choices << folderFile("Mask_1.bmp");
    form->action("chooseMask")->trigger();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(form->txtMaskPath->text(), folderFile("Mask_1.bmp"));
    form->action("preset")->trigger();
    QCOMPARE(preset.size(), 1);
    for (const auto& [name, box] : {std::pair{"refreshEachClick", form->chkRefresh}, std::pair{"useMask", form->chkUseMask}}) {
        QAction* a = form->action(name);
        QVERIFY2(a && a->isCheckable(), name);
        QCOMPARE(a->isChecked(), box->isChecked());
        const bool was = box->isChecked();
        a->trigger();
        QCOMPARE(box->isChecked(), !was);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QCOMPARE(box->isChecked(), was);
        QCOMPARE(a->isChecked(), was);
    }
    // and checked from the menu, the box's behaviour follows: the round glow instead of the mask's
    form->action("useMask")->setChecked(false);
    Expected expected(canvas());
    mdlTavik::Surface surface = expected.surface();
    auto field = [](QLineEdit* f) { return std::uint8_t(f->text().toInt()); };
    mdlTavik::StampRadialGlow(surface, 150, 90, field(form->txtRed), field(form->txtGreen), field(form->txtBlue), 7, 3);
    stroke({{150, 90}});
    QCOMPARE(canvas(), expected.image);
}

// Undo and Redo are there only while there is an edit to put back, named after it.
void tst_Window::undoAndRedoNameWhatTheyPutBack() {
    QAction* undo = form->action("undo");
    QAction* redo = form->action("redo");
    auto state = [&] {
        return QStringLiteral("%1 %2 / %3 %4")
            .arg(undo->text().remove('&'), undo->isEnabled() ? "on" : "off", redo->text().remove('&'),
                 redo->isEnabled() ? "on" : "off");
    };
    QCOMPARE(state(), QStringLiteral("Undo off / Redo off"));
    stroke({{100, 100}, {120, 110}});
    QCOMPARE(state(), QStringLiteral("Undo Stroke on / Redo off"));
    form->cmdRefreshPicture->click();
    QCOMPARE(state(), QStringLiteral("Undo Reload on / Redo off"));
    undo->trigger();
    QCOMPARE(state(), QStringLiteral("Undo Stroke on / Redo Reload on"));
    undo->trigger();
    QCOMPARE(state(), QStringLiteral("Undo off / Redo Stroke on"));
    // a disabled Undo does nothing at its key
    const QImage before = canvas();
    form->picImage->setFocus();
    QTest::keySequence(form->picImage, QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(canvas(), before);
    redo->trigger();
    QCOMPARE(state(), QStringLiteral("Undo Stroke on / Redo Reload on"));
    // a new edit leaves nothing to redo
    stroke({{200, 100}});
    QCOMPARE(state(), QStringLiteral("Undo Stroke on / Redo off"));
    // edits of a past stroke, and a picture opened, are named as what they did
    QVERIFY(form->document().deleteStroke(0));
    QCOMPARE(state(), QStringLiteral("Undo Delete Stroke on / Redo off"));
    saveAnswer = QMessageBox::Discard;
    open(Detailed(500, 300), "Kite.png");
    QCOMPARE(state(), QStringLiteral("Undo Open on / Redo off"));
}

// After Save As, Ctrl+S writes the new file: the title and the status bar name it, and it is a recent file.
void tst_Window::afterSaveAsTheWindowNamesTheFileSaved() {
    stroke({{100, 100}});
    saveChoices << folderFile("Geyser-glow.png");
    QVERIFY(form->SavePictureAs());
    QCOMPARE(form->windowTitle(), QStringLiteral("Geyser-glow.png[*] \u2013 Tavik effect"));
    QCOMPARE(form->pictureStatus->text(), QStringLiteral("Geyser-glow.png, 480 x 320"));
    QCOMPARE(form->saveTarget(), folderFile("Geyser-glow.png"));
    QCOMPARE(QSettings("Tavik", "Tavik").value("files/recent").toStringList().value(0),
             QFileInfo(folderFile("Geyser-glow.png")).absoluteFilePath());
    // a new picture has no file to save to yet: it is named by its own again
    open(Detailed(500, 300), "Kite.png");
    QCOMPARE(form->windowTitle(), QStringLiteral("Kite.png[*] \u2013 Tavik effect"));
    QCOMPARE(form->pictureStatus->text(), QStringLiteral("Kite.png, 500 x 300"));
}

void tst_Window::aShortFormNeverCutsAWord_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("width");  // in the width of "x"
    QTest::addColumn<QString>("shown");
    const QString save = QStringLiteral("Saved Kite-glow.jpg (2560 x 1600): JPEG, quality 90, 4:2:0; transparency over black");
    QTest::newRow("fits whole") << save << 200 << save;
    QTest::newRow("cut after a word") << save << 40 << QStringLiteral("Saved Kite-glow.jpg (2560 x 1600): \u2026");
    QTest::newRow("cut where a word would be cut") << save << 50 << QStringLiteral("Saved Kite-glow.jpg (2560 x 1600): JPEG, \u2026");
    QTest::newRow("not even the first word") << save << 3 << QStringLiteral("\u2026");
    QTest::newRow("one long word") << QStringLiteral("Kite-glow-with-a-very-long-name.jpg") << 10 << QStringLiteral("\u2026");
}

// The status bar's short form keeps whole words, and as many as fit.
void tst_Window::aShortFormNeverCutsAWord() {
    QFETCH(QString, report);
    QFETCH(int, width);
    QFETCH(QString, shown);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(10);
    const QFontMetrics metrics(font);
    QVERIFY(metrics.horizontalAdvance("xx") == 2 * metrics.horizontalAdvance("x"));  // every letter as wide
    QCOMPARE(frmTavik::shortForm(report, metrics, width * metrics.horizontalAdvance("x")), shown);
}

// A save report longer than the status bar is shortened there, whole in its tooltip and in the Help menu.
void tst_Window::aLongReportIsReadWhole() {
    QVERIFY(form->action("lastReport") && !form->action("lastReport")->isEnabled());
    stroke({{100, 100}});
    saveChoices << folderFile("a-photo-with-a-long-name-glow.jpg");
    QVERIFY(form->SavePictureAs());
    const QString report = form->lastSaveReport();
    QVERIFY2(report.contains("quality 90, 4:2:0"), qPrintable(report));
    const QString shown = form->statusBar()->currentMessage();
    QVERIFY2(shown != report && shown.endsWith(QStringLiteral(" \u2026")), qPrintable(shown));
    // whole words only, and within the room left of the status bar's permanent parts
    const QString kept = shown.chopped(2);
    QVERIFY2(report.startsWith(kept + ' '), qPrintable(shown));
    int right = form->statusBar()->width();
    for (QLabel* part : {form->previewStatus, form->positionStatus, form->pictureStatus, form->zoomStatus})
        if (part->isVisible()) right = std::min(right, part->x());
    QVERIFY(form->statusBar()->fontMetrics().horizontalAdvance(shown) <= right);
    QCOMPARE(form->statusBar()->toolTip(), report);
    QAction* last = form->action("lastReport");
    QVERIFY(last->isEnabled());
    QCOMPARE(last->text().remove('&'), "Last report: " + report);
    // wide enough, the whole report shows
    form->resize(1400, form->height());
    QTRY_VERIFY(form->statusBar()->width() >= 1300);
    last->trigger();
    QCOMPARE(form->statusBar()->currentMessage(), report);
}

// Escape gives the keys back to the picture; P then acts there, not in the field. Space presses a
// focused button unless the pointer is over the picture.
void tst_Window::keysNeverTrap() {
    form->txtRadius->setFocus();
    QTest::keyClick(form->txtRadius, Qt::Key_9);
    QTest::keyClick(form->txtRadius, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->picImage));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P);
    QVERIFY(form->previewOn());
    QCOMPARE(form->txtRadius->text(), QStringLiteral("79"));
    // Space on a focused button presses it, the pointer elsewhere
    QCursor::setPos(form->mapToGlobal(QPoint(0, 0)) - QPoint(50, 50));
    QSignalSpy clicked(form->cmdRndColors, &QPushButton::clicked);
    form->cmdRndColors->setFocus();
    QTest::keyClick(form->cmdRndColors, Qt::Key_Space);
    QCOMPARE(clicked.size(), 1);
    // with the picture focused, Space is for moving it
    form->picImage->setFocus();
    QTest::keyPress(form->picImage, Qt::Key_Space);
    const QImage before = canvas();
    press(QPointF(100, 100));
    release(QPointF(100, 100));
    QTest::keyRelease(form->picImage, Qt::Key_Space);
    QCOMPARE(canvas(), before);
}

void tst_Window::dialogsSayWhatTheyAreForAndStartWhereLastUsed() {
    QCOMPARE(form->logDialog.Title, QStringLiteral("Save Painting Log"));
    QCOMPARE(form->logDialog.Filters.first(), QStringLiteral("Painting logs (*.json)"));
    QVERIFY(form->CommonDialog1.Filters.first().startsWith("Pictures ("));
    QVERIFY(form->CommonDialog1.Filters.first().contains("*.jpg") && form->CommonDialog1.Filters.first().contains("*.webp"));
    QCOMPARE(form->CommonDialog1.Filters.last(), QStringLiteral("All files (*)"));
    // the first open starts in the user's pictures folder (or home), never the program's; the next where
    // the last was chosen from
    QVERIFY(QDir(folder->path()).mkdir("elsewhere"));
    QVERIFY(Detailed(500, 300).save(folderFile("elsewhere/x.png")));
    choices << folderFile("elsewhere/x.png") << "<cancel>";
    form->action("open")->trigger();
    form->action("open")->trigger();
    QCOMPARE(dialogsSeen.size(), 2);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QCOMPARE(dialogsSeen[0].InitDir, QDir(pictures).exists() ? pictures : QDir::homePath());
    QCOMPARE(dialogsSeen[1].InitDir, folderFile("elsewhere"));
    // and saying what they did
    stroke({{100, 100}});
    form->logDialog.setChooser([this](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
        dialog.FileName = folderFile("said.json");
        return true;
    });
    form->action("saveLog")->trigger();
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Saved the painting log said.json"));
}

void tst_Window::theWindowsPlaceIsRemembered() {
    form->resize(600, 700);
    form->move(40, 30);
    QCoreApplication::processEvents();
    const QRect left = form->geometry();
    QVERIFY(form->close());
    frmTavik again(folder->path());
    again.placeOnScreen();
    QCOMPARE(again.geometry(), left);
    // one that no longer fits the screen is not restored
    QSettings("Tavik", "Tavik").setValue("window/geometry", QByteArray("not a geometry"));
    frmTavik fresh(folder->path());
    fresh.placeOnScreen();
    QVERIFY(fresh.screen()->availableGeometry().contains(fresh.frameGeometry()));
}

void tst_Window::thePanelsPlaceIsRemembered() {
    form->resize(760, 700);
    form->move(10, 10);
    QTRY_VERIFY(form->panel()->isVisible());
    form->addDockWidget(Qt::LeftDockWidgetArea, form->panel());
    QCoreApplication::processEvents();
    QVERIFY(form->close());
    frmTavik again(folder->path());
    again.placeOnScreen();
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTRY_VERIFY(again.panel()->isVisible());
    QCOMPARE(again.dockWidgetArea(again.panel()), Qt::LeftDockWidgetArea);
    QVERIFY(again.picImage->mapTo(&again, QPoint(0, 0)).x() > again.panel()->geometry().right());
}

// A picture smaller than the box lies on its black margin, where a glow across its edge goes on
// showing; the save, its report, the copy and the glows saved alone are the picture's own size.
void tst_Window::aSmallerPictureIsSavedAndCopiedAtItsOwnSize() {
    open(Detailed(200, 150), "small.png");
    form->chkUseMask->setChecked(false);
    form->txtRadius->setText("31");
    stroke({{190, 140}});
    QVERIFY(canvas().width() > 200 && canvas().height() > 150);
    QVERIFY(canvas().pixel(205, 140) != qRgb(0, 0, 0));  // shown beside the picture
    const QImage own = canvas().copy(0, 0, 200, 150);
    QVERIFY(own != Rgbx(Detailed(200, 150)));
    saveChoices << folderFile("saved.png");
    QVERIFY(form->SavePictureAs());
    QCOMPARE(fileImage("saved.png"), own);
    QVERIFY2(form->lastSaveReport().startsWith("Saved saved.png (200 x 150): PNG"),
             qPrintable(form->lastSaveReport()));
    QCOMPARE(form->pictureStatus->text(), QStringLiteral("saved.png, 200 x 150"));
    form->action("copy")->trigger();
    QCOMPARE(Rgbx(QApplication::clipboard()->image()), own);
    form->glowsDialog.setChooser([this](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
        dialog.FileName = folderFile("glows.png");
        return true;
    });
    form->SaveGlowsOnly();
    QVERIFY(warnings.isEmpty());
    const QImage glows = fileImage("glows.png");
    QCOMPARE(glows.size(), QSize(200, 150));
    QCOMPARE(glows, Rgbx(form->document().glowsImage()));
    QVERIFY(glows.pixel(199, 140) != qRgb(0, 0, 0));
    QVERIFY2(form->statusBar()->currentMessage().startsWith("Saved the glows as glows.png (200 x 150)"),
             qPrintable(form->statusBar()->currentMessage()));
}

void tst_Window::aThinPictureIsPaintedAndSavedAtItsOwnSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("tall") << QSize(1, 100000);
    QTest::newRow("wide") << QSize(100000, 1);
}

// A thin picture (a 1 x 4,000,000 TIFF once asked for a canvas of 6.5 GB) is painted on a canvas of its
// own pixels: the box's black margin beside it shows what glows there as beside any smaller picture, and
// the save is the picture alone.
void tst_Window::aThinPictureIsPaintedAndSavedAtItsOwnSize() {
    QFETCH(QSize, size);
    QImage thin(size, QImage::Format_RGB32);
    for (int i = 0; i < std::max(size.width(), size.height()); ++i)
        thin.setPixel(size.width() > 1 ? i : 0, size.height() > 1 ? i : 0, qRgb(i % 200, 100, 50));
    form->action("openActual")->setChecked(true);
    open(thin, "thin.png");
    QCOMPARE(form->document().canvas().size(), size);  // not widened to the box
    QCOMPARE(form->document().shownRect().size(), size.expandedTo(QSize(411, 272)));
    QVERIFY(form->picImage->view().isDefault());
    form->chkUseMask->setChecked(false);
    form->txtRadius->setText("31");
    stroke({{10, 12}});    // across the picture
    stroke({{200, 100}});  // on the margin alone
    QCOMPARE(form->document().strokes().size(), 2);

    // the box as before: the picture at the top-left, black beside it, the glows on both
    QImage expected(form->picImage->shown().size(), QImage::Format_RGBX8888);
    QCOMPARE(expected.size(), QSize(411, 272));
    expected.fill(Qt::black);
    const QImage own = Rgbx(thin);
    for (int y = 0; y < std::min(size.height(), 272); ++y)
        std::memcpy(expected.scanLine(y), own.constScanLine(y), size_t(std::min(size.width(), 411)) * 4);
    mdlTavik::Surface surface = SurfaceOf(expected);
    for (const GlowStroke& s : form->document().strokes())
        mdlTavik::StampRadialGlow(surface, float(s.at[0].x()), float(s.at[0].y()), s.glow.red, s.glow.green,
                                  s.glow.blue, s.glow.radius, s.glow.steps);
    QCOMPARE(form->picImage->shown(), expected);

    saveChoices << folderFile("saved.png");
    QVERIFY(form->SavePictureAs());
    const QImage saved = fileImage("saved.png");
    QCOMPARE(saved.size(), size);
    QCOMPARE(saved, Rgbx(form->document().canvas()));
    QCOMPARE(saved.copy(0, 0, std::min(size.width(), 411), std::min(size.height(), 272)),
             expected.copy(0, 0, std::min(size.width(), 411), std::min(size.height(), 272)));
    QVERIFY(saved.pixel(size.width() > 1 ? 12 : 0, size.height() > 1 ? 12 : 0) !=
            Rgbx(thin).pixel(size.width() > 1 ? 12 : 0, size.height() > 1 ? 12 : 0));
    // undone, the margin is black again
    form->action("undo")->trigger();
    QCOMPARE(form->document().strokes().size(), 1);
    QCOMPARE(form->picImage->shown().pixel(200, 100), qRgb(0, 0, 0));
}

QTEST_MAIN(tst_Window)
#include "tst_window.moc"

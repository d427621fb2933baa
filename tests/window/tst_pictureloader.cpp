// Reading pictures through the window: off its thread, never blocking on a pipe, warning with the reason.
#include <sys/stat.h>
#include <unistd.h>

#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "form_fixture.h"
#include "hostile_files.h"
#include "off_thread_runner.h"

class tst_PictureLoader : public QObject, public FormFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void aPipeNeverBlocks();
    void theWindowKeepsRunningWhileAPictureLoads();
    void theFormWarnsWithTheReason();
    void dragsOverABoxNeverOpenAPipe();
    void theSaveDialogAddsTheExtensionBeforeAskingToReplace();
    void aLoadAndASaveNeverOverlapAClose();
};

// Opening a named pipe for reading waits for a writer; the window must not.
void tst_PictureLoader::aPipeNeverBlocks() {
    const QString pipe = folderFile("p.png");
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // the usual warning, the background kept
    const QImage before = picture();
    choices << pipe;
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    QCOMPARE(warnings, QStringList{"There was an error displaying the image."});
    QVERIFY(details[0].contains("not a regular file"));
    QCOMPARE(picture(), before);
    form->txtMaskPath->setText(pipe);
    form->LoadMask();
    QCOMPARE(warnings.last(), QStringLiteral("There was an error displaying the mask image."));
}

// A picture that takes long to decode (here 8000 x 8000 pixels whose data would inflate to 56 GiB, stopped
// at the time limit or where its rows are done) leaves the window's thread free: its timers keep firing
// while the load runs.
void tst_PictureLoader::theWindowKeepsRunningWhileAPictureLoads() {
    writeFile("slow.png", hostile_files::PngBomb(8000, 8000, 900 * 64));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    OffThreadRunner runner;
    const LoadedPicture loaded = runner.read(form.get(), folderFile("slow.png"), 400);
    QVERIFY(!loaded.ok());
    QVERIFY2(loaded.problem.contains("too long") || loaded.problem.contains("damaged"),
             qPrintable(loaded.problem));
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
}

void tst_PictureLoader::theFormWarnsWithTheReason() {
    QFile geyser(TAVIK_RESOURCES "/Geyser.jpg");
    QVERIFY(geyser.open(QIODevice::ReadOnly));
    const QByteArray jpeg = geyser.readAll();
    writeFile("cut.jpg", jpeg.left(jpeg.size() / 2));
    choices << folderFile("cut.jpg");
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    QCOMPARE(warnings, QStringList{"There was an error displaying the image."});
    QCOMPARE(details, QStringList{"The picture is damaged or incomplete."});
    form->txtMaskPath->setText(folderFile("nothing.bmp"));
    form->LoadMask();
    QCOMPARE(details.last(), QStringLiteral("The file was not found."));
    // a thin picture whose canvas, widened to the box, would pass the limit (it was once refused, and
    // before that crashed the window) opens at its own size, the box's margin beside it
    const qsizetype warned = warnings.size();
    writeFile("thin.tif", hostile_files::BlackTiff(1, 400000));
    choices << folderFile("thin.tif");
    QTest::mouseClick(form->cmdLoadImage, Qt::LeftButton);
    QCOMPARE(warnings.size(), warned);
    QCOMPARE(form->document().canvas().size(), QSize(1, 400000));
    QCOMPARE(form->picImage->ScaleWidth(), 411);
}

void tst_PictureLoader::dragsOverABoxNeverOpenAPipe() {
    const QString pipe = folderFile("drag.png");
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(pipe)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->picImage, &enter);  // would block here if it opened the pipe
    QVERIFY(!enter.isAccepted());
    delete mime;
}

// The question before replacing a file must be about the name that is written: the dialog adds ".png"
// to a typed "glow" itself and leaves the question to the window, which asks about what it returns.
void tst_PictureLoader::theSaveDialogAddsTheExtensionBeforeAskingToReplace() {
    CommonDialog dialog;
    dialog.DefaultExt = QStringLiteral("png");
    dialog.FileName = folderFile("glow.png");
    QString suffix;
    bool asksToReplace = false;
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(shown);
        suffix = shown->defaultSuffix();
        asksToReplace = !shown->testOption(QFileDialog::DontConfirmOverwrite);
        shown->reject();
    });
    QVERIFY(!dialog.ShowSave(form.get()));
    QCOMPARE(suffix, QStringLiteral("png"));
    QVERIFY(!asksToReplace);  // not twice: the window's question says what replacing loses
}


// While a picture is read or saved, another load, a save or a close waits: nothing of the window's
// document changes under the work, and the window is not torn down around it.
void tst_PictureLoader::aLoadAndASaveNeverOverlapAClose() {
    // a picture that takes a moment to read, and is refused as a mask for its size
    QImage large(6000, 4000, QImage::Format_RGB32);
    large.fill(qRgb(30, 60, 90));
    QVERIFY(large.save(folderFile("large.jpg"), "jpeg", 50));
    form->txtMaskPath->setText(folderFile("large.jpg"));
    bool closed = true, saved = true;
    QTimer::singleShot(0, [&] {
        closed = form->close();
        saveChoices << folderFile("meanwhile.png");
        saved = form->SavePictureAs();
        const QString before = form->BackgroundPath;
        form->DropBackground(folderFile("Mask_1.bmp"));
        QCOMPARE(form->BackgroundPath, before);
    });
    form->LoadMask();
    QVERIFY(!closed);
    QVERIFY(!saved);
    QVERIFY(!QFile::exists(folderFile("meanwhile.png")));
    QVERIFY(form->isVisible());
    QCOMPARE(form->picMask->ScaleWidth(), 6000);
}

QTEST_MAIN(tst_PictureLoader)
#include "tst_pictureloader.moc"

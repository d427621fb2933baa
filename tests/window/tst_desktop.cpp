// How the program fits a desktop: its command line, its fonts, the built-in mask as designed, and the
// keyboard on the mask path.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include "command_line.h"
#include "form_fixture.h"

class tst_Desktop : public QObject, public FormFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void commandLineOptions_data();
    void commandLineOptions();
    void startsWithTheNamedPictures();
    void aNamedPictureThatFailsLeavesTheDefaults();
    void theProgramFontIsTheWindowsAlone();
    void theBuiltInMaskIsAsDesigned();
};

void tst_Desktop::commandLineOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");  // -1: the window starts
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("says");
    QTest::newRow("nothing") << QStringList{} << -1 << ""
                             << ""
                             << "";
    QTest::newRow("a picture") << QStringList{"photo.jpg"} << -1 << "photo.jpg"
                               << ""
                               << "";
    QTest::newRow("a mask and a picture")
        << QStringList{"--mask", "star.bmp", "photo.jpg"} << -1 << "photo.jpg"
        << "star.bmp"
        << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << ""
                          << ""
                          << "--mask <FILE>";
    QTest::newRow("version") << QStringList{"--version"} << 0 << ""
                             << "" << TAVIK_VERSION;
    QTest::newRow("an unknown option") << QStringList{"--paint-everything"} << 2 << ""
                                       << ""
                                       << "Usage:";
    QTest::newRow("two pictures") << QStringList{"a.png", "b.png"} << 2 << ""
                                  << ""
                                  << "Usage:";
    QTest::newRow("a mask without its file") << QStringList{"--mask"} << 2 << ""
                                             << ""
                                             << "Usage:";
}

void tst_Desktop::commandLineOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, picture);
    QFETCH(QString, mask);
    QFETCH(QString, says);
    const CommandLine line = ParseCommandLine(QStringList{"tavik"} + arguments);
    QCOMPARE(line.exitCode, exitCode);
    QCOMPARE(line.picture, picture);
    QCOMPARE(line.mask, mask);
    QVERIFY2(line.message.contains(says), qPrintable(line.message));
}

void tst_Desktop::startsWithTheNamedPictures() {
    frmTavik started(folder->path());
    QStringList seen;
    started.warningBox.setPresenter([&seen](QWidget*, const QString& text, const QString&) { seen << text; });
    started.setStartPictures(folderFile("Mask_1.bmp"), folderFile("Mask_2.bmp"));
    started.Load();
    QVERIFY(seen.isEmpty());
    QCOMPARE(started.BackgroundPath, folderFile("Mask_1.bmp"));
    QCOMPARE(started.picImage->picture(), QImage(folderFile("Mask_1.bmp")));
    QCOMPARE(started.txtMaskPath->text(), folderFile("Mask_2.bmp"));
    QCOMPARE(started.picMask->picture(), QImage(folderFile("Mask_2.bmp")));
}

void tst_Desktop::aNamedPictureThatFailsLeavesTheDefaults() {
    frmTavik started(folder->path());
    QStringList seen;
    started.warningBox.setPresenter([&seen](QWidget*, const QString& text, const QString&) { seen << text; });
    started.setStartPictures(folderFile("missing.jpg"), folderFile("missing.bmp"));
    started.Load();
    QCOMPARE(seen, (QStringList{"There was an error displaying the mask image.",
                                "There was an error displaying the image."}));
    QCOMPARE(started.BackgroundPath, folderFile("Geyser.jpg"));
    QCOMPARE(started.picImage->picture(), QImage(folderFile("Geyser.jpg")));
    QCOMPARE(started.txtMaskPath->text(), folderFile("Mask_2.bmp"));
    QCOMPARE(started.picMask->picture(), QImage(":/builtin_mask.bmp"));
}

void tst_Desktop::theProgramFontIsTheWindowsAlone() {
    QCOMPARE(form->font().family(), QStringLiteral("Liberation Sans Narrow"));
    QCOMPARE(form->cmdRndColors->font(), form->font());
    // dialogs and message boxes of the window keep the desktop's font
    QVERIFY(QApplication::font() != form->font());
    QMessageBox box(QMessageBox::Warning, "Tavik", "text", QMessageBox::Ok, form.get());
    QCOMPARE(box.font(), QApplication::font());
}

void tst_Desktop::theBuiltInMaskIsAsDesigned() {
    const QImage mask(QStringLiteral(":/builtin_mask.bmp"));
    QCOMPARE(mask.size(), QSize(173, 53));
    QFile file(QStringLiteral(":/builtin_mask.bmp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(30);
    QCOMPARE(int(uchar(header[28])), 24);  // bits per pixel
    int white = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            white += (mask.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
            colours.insert(mask.pixel(x, y));
        }
    QCOMPARE(white, 1967);
    QCOMPARE(colours.size(), 17);
}

QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"

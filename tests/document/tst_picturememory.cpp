// Picture-sized buffers on pages of their own: an image made there is a QImage like any other (its
// layout, writing, copying, detaching and converting), and the document's canvas painted on gets its
// own copy without touching the picture it was given.
#include <QTest>
#include <random>

#include "layer_tests.h"
#include "painting_document.h"
#include "picture_memory.h"
#include "test_images.h"

namespace {

// Random pixels in any format, every byte of every row.
QImage Noise(int width, int height, QImage::Format format, unsigned seed) {
    // The constructor leaves the pixels unset, and the loop runs to bytesPerLine() instead of the
    // pixels' own width, so row padding is random too. The fixed seed gives the same picture on
    // each run.
    QImage image(width, height, format);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) row[i] = uchar(random());
    }
    return image;
}

}  // namespace

// Qt Test runs each private slot as a test, calling the slot of the same name ending in _data
// first; the test then runs once for each row added there and fetches that row's columns by name.
class tst_PictureMemory : public QObject {
    Q_OBJECT
private slots:
    void anImageIsAPlainQImageOfItsOwn_data();
    void anImageIsAPlainQImageOfItsOwn();
    void aConversionIsQtsPixelForPixel_data();
    void aConversionIsQtsPixelForPixel();
    void aStampOnALargePictureLeavesThePictureGivenAlone();
};

void tst_PictureMemory::anImageIsAPlainQImageOfItsOwn_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("small canvas") << 300 << 200 << QImage::Format_RGBX8888;
    QTest::newRow("large canvas") << 2000 << 1500 << QImage::Format_RGBX8888;
    // 1999 x 1501 pixels of 4 bytes are 12,001,996 bytes, between five and six pages of 2 MiB, so
    // the last page is only partly used.
    QTest::newRow("large, its end inside a huge page") << 1999 << 1501 << QImage::Format_RGBA8888;
    QTest::newRow("large, 16 bits") << 1200 << 1000 << QImage::Format_RGBA64;
    // 1001 pixels of 3 bytes make 3003 bytes, which QImage rounds up to a multiple of four, 3004,
    // so each row ends in a padding byte.
    QTest::newRow("large, rows padded") << 1001 << 2000 << QImage::Format_RGB888;
}

void tst_PictureMemory::anImageIsAPlainQImageOfItsOwn() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QImage::Format, format);
    const QImage plain(width, height, format);
    QImage image = PictureMemory::image(width, height, format);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(image.format(), format);
    QCOMPARE(image.bytesPerLine(), plain.bytesPerLine());
    QCOMPARE(image.sizeInBytes(), plain.sizeInBytes());
    // The image must hold the only reference to its buffer: otherwise the first scanLine() below
    // would detach it, and the rest of the test would run on an ordinary copy.
    QVERIFY(image.isDetached());
    if (image.sizeInBytes() >= qsizetype(PictureMemory::kOwnPagesFrom)) {
        // on pages of its own, which come zeroed
        QVERIFY(image.bits() != nullptr);
        QCOMPARE(reinterpret_cast<quintptr>(image.constBits()) % (quintptr(2) << 20), quintptr(0));
        // A step of height - 1 visits just the first and the last row, which needs a height above
        // 1.
        for (int y = 0; y < height; y += height - 1)
            QVERIFY(std::all_of(image.constScanLine(y), image.constScanLine(y) + image.bytesPerLine(),
                                [](uchar b) { return b == 0; }));
    }
    // written to its last byte
    const QImage noise = Noise(width, height, format, 7);
    for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), noise.constScanLine(y), size_t(image.bytesPerLine()));
    QCOMPARE(image, noise);
    // a copy detaches on writing, and each keeps its own pixels
    QImage shared = image;
    // The assignment above only shares the buffer, so this first write has to detach; a missed
    // detach would show as changed corners in the first image.
    shared.setPixelColor(width - 1, height - 1, Qt::white);
    shared.setPixelColor(0, 0, Qt::white);
    QCOMPARE(image, noise);
    QVERIFY(shared != noise);
    QVERIFY(shared.constBits() != image.constBits());
    // Here the buffer must be separate at once, so the addresses are compared before anything is
    // written to the copy.
    QImage own = PictureMemory::copyOf(image);
    QCOMPARE(own, image);
    QVERIFY(own.constBits() != image.constBits());
    own.setPixelColor(width / 2, height / 2, Qt::white);
    QCOMPARE(image, noise);
    image = QImage();  // the first one gone, the copies stand
    QCOMPARE(shared.pixelColor(width - 1, height - 1), QColor(Qt::white));
    // A pixel away from the one painted white in this copy: at 300 x 200 it reads (100, 66), while
    // (150, 100) was painted.
    QCOMPARE(own.pixelColor(width / 3, height / 3), noise.pixelColor(width / 3, height / 3));
    QVERIFY(PictureMemory::image(0, 10, format).isNull());
}

void tst_PictureMemory::aConversionIsQtsPixelForPixel_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("16 bits with alpha to the canvas") << Noise(1500, 1001, QImage::Format_RGBA64, 1)
                                                     << QImage::Format_RGBA8888;
    QTest::newRow("16 bits to the opaque canvas") << Noise(1500, 1001, QImage::Format_RGBX64, 2)
                                                 << QImage::Format_RGBX8888;
    QTest::newRow("premultiplied to straight") << Noise(1700, 1300, QImage::Format_RGBA64_Premultiplied, 3)
                                              << QImage::Format_RGBA8888;
    QTest::newRow("24 bits") << Noise(1999, 997, QImage::Format_RGB888, 4) << QImage::Format_RGBX8888;
    QTest::newRow("small") << Noise(90, 70, QImage::Format_RGBA64, 5) << QImage::Format_RGBA8888;
    QImage grey = Noise(2100, 1100, QImage::Format_Grayscale16, 6);
    QTest::newRow("grey") << grey << QImage::Format_RGBX8888;
    QImage dense = Noise(1500, 1001, QImage::Format_RGBA64, 8);
    // The two resolutions differ, so that exchanging them would be noticed.
    dense.setDotsPerMeterX(11811), dense.setDotsPerMeterY(5905), dense.setText("Comment", "kept");
    QTest::newRow("with resolution and text") << dense << QImage::Format_RGBA8888;
}

void tst_PictureMemory::aConversionIsQtsPixelForPixel() {
    QFETCH(QImage, picture);
    QFETCH(QImage::Format, format);
    const QImage expected = picture.convertToFormat(format);
    const QImage converted = PictureMemory::converted(picture, format);
    QCOMPARE(converted.format(), format);
    QCOMPARE(converted, expected);
    // QImage's == compares size, format and pixels but not resolution or text, so a conversion
    // that dropped these would pass the comparison above.
    QCOMPARE(converted.dotsPerMeterX(), expected.dotsPerMeterX());
    QCOMPARE(converted.dotsPerMeterY(), expected.dotsPerMeterY());
    QCOMPARE(converted.text(), expected.text());
    // a picture in the format already is itself
    QCOMPARE(PictureMemory::converted(converted, format).constBits(), converted.constBits());
}

void tst_PictureMemory::aStampOnALargePictureLeavesThePictureGivenAlone() {
    const QImage picture = test_images::Detailed(1400, 900).convertToFormat(QImage::Format_RGBX8888);
    // 1400 x 900 pixels of 4 bytes are 5,040,000 bytes; should the threshold rise above that, the
    // test stops here instead of passing on a picture too small for its purpose.
    QVERIFY(picture.sizeInBytes() >= qsizetype(PictureMemory::kOwnPagesFrom));
    // This has to be a deep copy: one sharing the picture's buffer would change along with it if
    // the stamp wrote there, and the comparison below would still hold.
    const QImage before = picture.copy();
    PaintingDocument document;
    QCOMPARE(document.setPicture(picture, QStringLiteral("large.png")), PaintingDocument::Change::NewPicture);
    QCOMPARE(document.canvas().constBits(), picture.constBits());  // shared until painted on
    GlowSettings glow;
    glow.red = 90, glow.green = 40, glow.blue = 10, glow.radius = 60, glow.steps = 30;
    QVERIFY(!document.stamp(glow, 700, 450).isEmpty());
    QVERIFY(document.canvas().constBits() != picture.constBits());
    QCOMPARE(picture, before);
    QVERIFY(document.canvas() != before);
    // With radius 60 around (700, 450) the glow stays within x 640 to 760 and y 390 to 510, so
    // this corner must be untouched.
    QCOMPARE(document.canvas().copy(0, 0, 200, 200), before.copy(0, 0, 200, 200));
    document.refresh();
    QCOMPARE(document.canvas(), before);
}

TAVIK_TEST_CLASS(tst_PictureMemory)
#include "tst_picturememory.moc"

// What the reader returns of a large picture, in each kind it decodes itself: a plain QImage of the
// picture's size and canvas format, written to, copied and detached as any, its 16-bit values besides
// likewise; and a copy of either stands apart from the other.
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include "layer_tests.h"
#include "picture_memory.h"
#include "picture_reader.h"
#include "test_images.h"
#include "tiff_fixtures.h"

class tst_ReadPictureMemory : public QObject {
    Q_OBJECT
private slots:
    void aReadPictureIsAPlainImageOfItsOwn_data();
    void aReadPictureIsAPlainImageOfItsOwn();
};

void tst_ReadPictureMemory::aReadPictureIsAPlainImageOfItsOwn_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deep");
    QTest::newRow("JPEG") << QStringLiteral("large.jpg") << false;
    QTest::newRow("PNG") << QStringLiteral("large.png") << false;
    QTest::newRow("PNG, 16 bits") << QStringLiteral("deep.png") << true;
    QTest::newRow("TIFF") << QStringLiteral("large.tif") << false;
    QTest::newRow("TIFF, 16 bits") << QStringLiteral("deep.tif") << true;
}

void tst_ReadPictureMemory::aReadPictureIsAPlainImageOfItsOwn() {
    QFETCH(QString, name);
    QFETCH(bool, deep);
    constexpr int kWidth = 1401, kHeight = 903;  // a canvas of some megabytes, rows of no round size
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    const QImage photo = test_images::Detailed(kWidth, kHeight);
    if (name.endsWith(QLatin1String(".tif"))) {
        tiff_fixtures::TiffFixture tiff;
        tiff.width = kWidth, tiff.height = kHeight, tiff.bits = deep ? 16 : 8;
        tiff.sample = [deep](int x, int y, int s) { return (x * 7 + y * 3 + s * 90) % 256 * (deep ? 257 : 1) + (deep ? x % 3 : 0); };
        QVERIFY(tiff_fixtures::WriteTiff(path, tiff));
    } else {
        QImageWriter writer(path);
        QVERIFY(writer.write(deep ? photo.convertToFormat(QImage::Format_RGBX64) : photo));
    }
    LoadedPicture loaded = ReadPicture(path);
    QVERIFY2(loaded.ok(), qPrintable(loaded.problem));
    QImage& picture = loaded.picture;
    QCOMPARE(picture.size(), QSize(kWidth, kHeight));
    QCOMPARE(picture.format(), QImage::Format_RGBX8888);
    QVERIFY(picture.sizeInBytes() >= qsizetype(PictureMemory::kOwnPagesFrom));
    QCOMPARE(picture.bytesPerLine(), QImage(kWidth, kHeight, QImage::Format_RGBX8888).bytesPerLine());
    QCOMPARE(loaded.file.deep.isNull(), !deep);
    std::vector<QImage> images{picture};
    if (deep) images.push_back(loaded.file.deep);
    for (QImage& image : images) {
        const QImage before = image.copy();
        QImage copy = image;
        QVERIFY(copy.bits() != image.constBits());  // writing detaches
        copy.setPixelColor(kWidth - 1, kHeight - 1, QColor(1, 2, 3));
        QCOMPARE(image, before);
        image.setPixelColor(0, 0, QColor(4, 5, 6));  // and the image itself takes writing
        QCOMPARE(image.pixelColor(0, 0), QColor(4, 5, 6));
        QCOMPARE(copy.pixelColor(0, 0), before.pixelColor(0, 0));
        QCOMPARE(image.pixelColor(kWidth - 1, kHeight - 1), before.pixelColor(kWidth - 1, kHeight - 1));
    }
    // the copies outlive what was read
    const QImage kept = images.front().copy();
    loaded = LoadedPicture();
    QCOMPARE(images.front(), kept);
}

TAVIK_TEST_CLASS(tst_ReadPictureMemory)
#include "tst_readpicturememory.moc"

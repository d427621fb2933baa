// The two programs' command lines, run for real: what each option does, the exit status and which stream
// says it; and that the replay program needs no window library and no display.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "command_line.h"
#include "painting_document.h"
#include "picture_saver.h"

namespace {

struct Ran {
    int exitCode = -1;
    QString out, err;
};

Ran Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {}) {
    QProcess process;
    if (!environment.isEmpty()) process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return ran;
    ran.exitCode = process.exitCode();
    ran.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    ran.err = QString::fromLocal8Bit(process.readAllStandardError());
    return ran;
}

const QString kTavik = QStringLiteral(TAVIK_PROGRAM);
const QString kReplay = QStringLiteral(TAVIK_REPLAY_PROGRAM);

}  // namespace

class tst_Commands : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    void theWindowsOptionsAreRead_data();
    void theWindowsOptionsAreRead();
    void misuseExitsWithTwoOnStandardError_data();
    void misuseExitsWithTwoOnStandardError();
    void theReplayProgramNeedsNoWindowLibraryNorDisplay();

private:
    QString file(const QString& name) const { return m_folder->filePath(name); }
    // a painting log of one round glow, and a picture to paint it on
    void makeLogAndPicture() {
        PaintingDocument document;
        QImage picture(500, 300, QImage::Format_RGB32);
        picture.fill(qRgb(20, 40, 60));
        QCOMPARE(PictureSaver::save(picture, file("in.png")), QString());
        document.setPicture(picture, file("in.png"));
        document.beginEdit();
        document.stamp({false, 5, 15, 40, 30, 15}, 100, 100);
        document.endEdit();
        QCOMPARE(document.log().save(file("log.json")), QString());
    }
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_Commands::theWindowsOptionsAreRead_data() {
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


void tst_Commands::theWindowsOptionsAreRead() {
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


void tst_Commands::misuseExitsWithTwoOnStandardError_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    QTest::newRow("an unknown option") << kTavik << QStringList{"--paint-everything"} << "paint-everything";
    QTest::newRow("two pictures") << kTavik << QStringList{"a.png", "b.png"} << "one picture";
    QTest::newRow("a replay with a file too many")
        << kTavik << QStringList{"--replay", "log.json", "in.png", "out.png", "extra.png"} << "INPUT OUTPUT";
    QTest::newRow("a replay without its output") << kTavik << QStringList{"--replay", "log.json", "in.png"}
                                                 << "INPUT OUTPUT";
    QTest::newRow("--out-dir without --replay") << kTavik << QStringList{"--out-dir", "out", "in.png"}
                                                << "--replay";
    QTest::newRow("replay program: a file too many")
        << kReplay << QStringList{"log.json", "in.png", "out.png", "extra.png"} << "INPUT OUTPUT";
    QTest::newRow("replay program: no log") << kReplay << QStringList{} << "No painting log";
    QTest::newRow("replay program: the window's options") << kReplay
                                                          << QStringList{"--mask", "m.bmp", "log.json"}
                                                          << "mask";
}

// A misused command writes nothing, exits with 2 and says why on standard error, never on standard output.
void tst_Commands::misuseExitsWithTwoOnStandardError() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    makeLogAndPicture();
    for (QString& a : arguments)
        if (a.endsWith(".json") || a.endsWith(".png")) a = file(a);
    const Ran ran = Run(program, arguments);
    QCOMPARE(ran.exitCode, 2);
    QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
    QCOMPARE(ran.out, QString());
    QVERIFY(!QFile::exists(file("out.png")));
    QVERIFY(!QFile::exists(file("extra.png")));
}

void tst_Commands::theReplayProgramNeedsNoWindowLibraryNorDisplay() {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {kReplay});
    QVERIFY(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    QVERIFY2(libraries.contains("libQt6Core"), qPrintable(libraries));
    QVERIFY2(!libraries.contains("libQt6Widgets"), qPrintable(libraries));
    // no display, no toolkit settings: an environment with nothing but the sanitizer's options
    makeLogAndPicture();
    QProcessEnvironment bare;
    bare.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const Ran ran = Run(kReplay, {file("log.json"), file("in.png"), file("out.png")}, bare);
    QVERIFY2(ran.exitCode == 0, qPrintable(ran.err));
    QCOMPARE(QImage(file("out.png")).size(), QSize(500, 300));
    QVERIFY(QImage(file("out.png")).pixel(100, 100) != qRgb(20, 40, 60));
}

QTEST_GUILESS_MAIN(tst_Commands)
#include "tst_commands.moc"

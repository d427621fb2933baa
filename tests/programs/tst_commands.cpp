// The two programs' command lines, run for real: what each option does, the exit status and which stream
// says it; and that the replay program needs no window library and no display.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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

// The same with arguments as bytes, as a shell passes them: each handed to the shell's printf in octal
// escapes, so even a byte that is not UTF-8 arrives as itself.
Ran RunBytes(const QString& program, const QList<QByteArray>& arguments) {
    QString script, call = QStringLiteral("exec \"$0\"");
    QStringList escaped;
    for (int i = 0; i < arguments.size(); ++i) {
        script += QStringLiteral("a%1=\"$(printf '%b' \"$%1\")\"; ").arg(i + 1);
        call += QStringLiteral(" \"$a%1\"").arg(i + 1);
        QString e;
        for (char c : arguments[i]) e += QStringLiteral("\\0%1").arg(uchar(c), 3, 8, QLatin1Char('0'));
        escaped << e;
    }
    return Run(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script + call, program} + escaped);
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    void hostileReplaysLoseAndReplaceNothing_data();
    void hostileReplaysLoseAndReplaceNothing();
    void theReplayProgramNeedsNoWindowLibraryNorDisplay();
    void theManualPagesDocumentEveryOption();

private:
    QString file(const QString& name) const { return m_folder->filePath(name); }
    QStringList Listing() const { return QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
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
                                       << "Try 'tavik --help'.";
    QTest::newRow("two pictures") << QStringList{"a.png", "b.png"} << 2 << ""
                                  << ""
                                  << "one picture";
    QTest::newRow("a mask without its file") << QStringList{"--mask"} << 2 << ""
                                             << ""
                                             << "--mask";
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
    QTest::newRow("an empty log name") << kTavik << QStringList{"--replay", "", "in.png", "out.png"}
                                       << "No painting log";
    QTest::newRow("--replay twice") << kTavik
                                    << QStringList{"--replay", "log.json", "--replay", "log.json", "in.png", "out.png"}
                                    << "--replay is given more than once";
    QTest::newRow("--out-dir twice") << kTavik
                                     << QStringList{"--replay", "log.json", "--out-dir", "out", "--out-dir", "out", "in.png"}
                                     << "--out-dir is given more than once";
    QTest::newRow("--mask with --replay") << kTavik
                                          << QStringList{"--mask", "m.bmp", "--replay", "log.json", "in.png", "out.png"}
                                          << "--mask does not go with --replay";
    QTest::newRow("--out-dir without --replay") << kTavik << QStringList{"--out-dir", "out", "in.png"}
                                                << "--out-dir goes with --replay";
    QTest::newRow("a name that is not UTF-8") << kTavik
                                              << QStringList{"--replay", "log.json", "in.png", "\xFF.png"}
                                              << "not valid UTF-8";
    QTest::newRow("replay program: a file too many")
        << kReplay << QStringList{"log.json", "in.png", "out.png", "extra.png"} << "INPUT OUTPUT";
    QTest::newRow("replay program: no log") << kReplay << QStringList{} << "No painting log";
    QTest::newRow("replay program: the window's options") << kReplay
                                                          << QStringList{"--mask", "m.bmp", "log.json"}
                                                          << "mask";
}

// A misused command writes nothing, exits with 2 and says why in a line on standard error, then where the
// usage is: never the whole usage, never on standard output.
void tst_Commands::misuseExitsWithTwoOnStandardError() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    makeLogAndPicture();
    QList<QByteArray> raw;
    for (const QString& a : arguments) {
        // the bytes as given; the not-UTF-8 name goes as its own byte
        QByteArray bytes = a.startsWith(QChar(0xFF)) ? QByteArray("\xFF.png") : a.toUtf8();
        if (a.endsWith(".json") || (a.endsWith(".png") && !a.startsWith(QChar(0xFF))) || a == "out")
            bytes = QFile::encodeName(file(a));
        raw << bytes;
    }
    const Ran ran = RunBytes(program, raw);
    QCOMPARE(ran.exitCode, 2);
    const QString name = program == kTavik ? "tavik" : "tavik-replay";
    QVERIFY2(ran.err.startsWith(name + ": ") && ran.err.contains(says), qPrintable(ran.err));
    QVERIFY2(ran.err.endsWith(QStringLiteral("Try '%1 --help'.\n").arg(name)), qPrintable(ran.err));
    QVERIFY(!ran.err.contains("Usage:"));
    QCOMPARE(ran.out, QString());
    QCOMPARE(Listing(), (QStringList{"in.png", "log.json"}));  // nothing written
}

void tst_Commands::hostileReplaysLoseAndReplaceNothing_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");  // "@" before a name: in the test's folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("two inputs, one output name")
        << "two folders" << QStringList{"@log.json", "--out-dir", "@out", "@a/pic.png", "@b/pic.png"} << 2
        << "would both be written to";
    QTest::newRow("the same input twice") << "" << QStringList{"@log.json", "--out-dir", "@out", "@in.png", "@in.png"}
                                          << 2 << "would both be written to";
    QTest::newRow("the output is the input") << "" << QStringList{"@log.json", "@in.png", "@in.png"} << 2
                                             << "written over the input";
    QTest::newRow("the output is the input by another path")
        << "" << QStringList{"@log.json", "@in.png", "@./in.png"} << 2 << "written over the input";
    QTest::newRow("the output is a hard link to the input")
        << "hard link" << QStringList{"@log.json", "@in.png", "@same.png"} << 2 << "written over the input";
    QTest::newRow("the out-dir is the inputs' own folder")
        << "" << QStringList{"@log.json", "--out-dir", "@", "@in.png"} << 2 << "written over the input";
    QTest::newRow("a link in the out-dir named like an input")
        << "link in out" << QStringList{"@log.json", "--out-dir", "@out", "@in.png"} << 2 << "symbolic link";
    QTest::newRow("a dangling link as the output")
        << "dangling link" << QStringList{"@log.json", "@in.png", "@dangling.png"} << 2 << "to nothing";
    QTest::newRow("a pipe as the log") << "pipe log" << QStringList{"@pipe.json", "@in.png", "@out.png"} << 1
                                       << "not a regular file";
    QTest::newRow("a device as the log") << "" << QStringList{"/dev/zero", "@in.png", "@out.png"} << 1
                                         << "not a regular file";
    QTest::newRow("one of two fails") << "" << QStringList{"@log.json", "--out-dir", "@out", "@in.png", "@missing.png"}
                                      << 1 << "1 of 2 written, 1 failed";
    QTest::newRow("a kind it does not write") << "ppm" << QStringList{"@log.json", "--out-dir", "@out", "@in.ppm"}
                                              << 0 << "1 of 1 written";
}

// Hostile command lines through the real program: nothing written where it was not asked, no input
// replaced, no link followed, nothing waited for.
void tst_Commands::hostileReplaysLoseAndReplaceNothing() {
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    makeLogAndPicture();
    QDir here(m_folder->path());
    if (setup == "two folders") {
        QVERIFY(here.mkdir("a") && here.mkdir("b"));
        QVERIFY(QFile::copy(file("in.png"), file("a/pic.png")) && QFile::copy(file("in.png"), file("b/pic.png")));
    }
    if (setup == "hard link") QVERIFY(::link(QFile::encodeName(file("in.png")), QFile::encodeName(file("same.png"))) == 0);
    QTemporaryDir elsewhere;
    if (setup == "link in out") {
        QVERIFY(here.mkdir("out"));
        QVERIFY(QFile::link(elsewhere.filePath("victim.png"), file("out/in.png")));
    }
    if (setup == "dangling link") QVERIFY(QFile::link(elsewhere.filePath("created.png"), file("dangling.png")));
    if (setup == "pipe log") QVERIFY(::mkfifo(QFile::encodeName(file("pipe.json")), 0600) == 0);
    if (setup == "ppm") QVERIFY(QImage(file("in.png")).save(file("in.ppm")));
    const QByteArray input = ReadAll(file("in.png"));
    QStringList expanded;
    for (const QString& a : arguments) expanded << (a.startsWith('@') ? file(a.mid(1)) : a);
    QElapsedTimer clock;
    clock.start();
    const Ran ran = Run(kReplay, expanded);
    QVERIFY2(clock.elapsed() < 20000, "nothing is waited for");
    QCOMPARE(ran.exitCode, exitCode);
    QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
    QCOMPARE(ReadAll(file("in.png")), input);  // the input as it was
    QVERIFY(QDir(elsewhere.path()).isEmpty());  // nothing written outside
    if (exitCode == 2) QVERIFY(!QFileInfo::exists(file("out")) || QDir(file("out")).entryList(QDir::Files).size() <= 1);
    if (setup == "ppm") QCOMPARE(QImage(file("out/in.ppm.png")).size(), QSize(500, 300));
    if (says.contains("written,")) QVERIFY(QFileInfo::exists(file("out/in.png")));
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

void tst_Commands::theManualPagesDocumentEveryOption() {
    for (const auto& [program, page] : {std::pair{kTavik, QStringLiteral("tavik.1")}, {kReplay, QStringLiteral("tavik-replay.1")}}) {
        const Ran help = Run(program, {"--help"});
        QCOMPARE(help.exitCode, 0);
        const QByteArray manual = ReadAll(QStringLiteral(TAVIK_DOC "/") + page);
        QVERIFY(!manual.isEmpty());
        static const QRegularExpression option(QStringLiteral("(^|[ ,])(--?[a-z0-9][a-z-]*)"));
        int options = 0;
        for (const QString& line : help.out.split('\n')) {
            if (!line.startsWith("  -")) continue;
            for (auto m = option.globalMatch(line); m.hasNext();) {
                const QString name = m.next().captured(2);
                if (name.size() == 2 && name != "-0") continue;  // the short forms stand beside the long ones
                QString written = name;
                written.replace("-", "\\-");
                QVERIFY2(manual.contains(written.toUtf8()), qPrintable(page + " lacks " + name));
                ++options;
            }
        }
        QVERIFY(options >= 3);
    }
}

QTEST_GUILESS_MAIN(tst_Commands)
#include "tst_commands.moc"

// The two programs' command lines, run for real: what each option does, the exit status and which stream
// says it; and that the replay program needs no window library and no display.
#include <fcntl.h>
#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>
#include <memory>

#include "color_management.h"
#include "command_line.h"
#include "hostile_files.h"
#include "painting_document.h"
#include "painting_log_file.h"
#include "picture_saver.h"
#include "tiff_fixtures.h"

namespace {

// The result of one program run. The -1 stays when the program could not be started, crashed or
// ran past the time allowed, with both strings empty. The tables of expected exit statuses hold 0,
// 1 and 2, so such a run can never pass for an expected one.
struct Ran {
    int exitCode = -1;
    QString out, err;
};

// Runs a program to its end without a shell and gathers both streams apart. An empty environment
// stands for the test's own, which the child then inherits, so a caller who wants a bare one has
// to put at least one variable in it.
Ran Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {}) {
    QProcess process;
    if (!environment.isEmpty()) process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Ran ran;
    // Covers a failed start, a crash and a run of more than 60 seconds alike. On the early return
    // QProcess's destructor kills a child that is still running, so a hanging program does not
    // outlive its test.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return ran;
    ran.exitCode = process.exitCode();
    ran.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    ran.err = QString::fromLocal8Bit(process.readAllStandardError());
    return ran;
}

// The same with arguments as bytes, as a shell passes them: each handed to the shell's printf in octal
// escapes, so even a byte that is not UTF-8 arrives as itself.
Ran RunBytes(const QString& program, const QList<QByteArray>& arguments) {
    // For two arguments the script reads: a1="$(printf '%b' "$1")"; a2="$(printf '%b' "$2")"; exec
    // "$0" "$a1" "$a2". The quotes keep an argument with spaces, or one with nothing in it, a
    // single argument.
    QString script, call = QStringLiteral("exec \"$0\"");
    QStringList escaped;
    for (int i = 0; i < arguments.size(); ++i) {
        script += QStringLiteral("a%1=\"$(printf '%b' \"$%1\")\"; ").arg(i + 1);
        call += QStringLiteral(" \"$a%1\"").arg(i + 1);
        QString e;
        // Three digits always, after the \0 that printf's %b asks for: 'a' is 97, so \0141, and
        // the byte 0xFF is \0377. The fixed width keeps a digit that follows in the name from
        // being read as part of the escape, and what QProcess has to encode is plain ASCII.
        for (char c : arguments[i]) e += QStringLiteral("\\0%1").arg(uchar(c), 3, 8, QLatin1Char('0'));
        escaped << e;
    }
    // With -c the first word after the script becomes $0, here the program, and the escaped
    // arguments follow as $1 and on. The exec puts the program in the shell's place, so the exit
    // status and the streams are the program's own.
    return Run(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script + call, program} + escaped);
}

// A file that cannot be opened reads as empty, the same as an empty file. Comparing a file before
// and after a run therefore says something only where the file is known to exist.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kTavik = QStringLiteral(TAVIK_PROGRAM);
const QString kReplay = QStringLiteral(TAVIK_REPLAY_PROGRAM);

// A picture encoded with libheif: HEIF (HEVC) or AVIF (AV1).
QByteArray HeifOf(const QImage& picture, bool avif) {
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // The encoder stays null where libheif was built without one for this format. The function
    // then returns no bytes, which is how callers learn that the format cannot be made here.
    heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC,
                                        &encoder);
    // Three bytes a pixel in the order R, G, B, the layout that the interleaved RGB plane below is
    // created with.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Row by row, because the two sides pad their rows differently: QImage rounds a row up to a
    // multiple of 4 bytes, so 63 pixels are 189 bytes in a row of 192, while libheif gives a
    // stride of its own. Only the pixels' bytes are copied, never the padding.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    QByteArray out;
    if (encoder) {
        heif_context_encode_image(context, image, encoder, nullptr, nullptr);
        // The 1 is the version of the writer structure. The lambda captures nothing, as it must to
        // become a C function pointer, so the byte array reaches it through the last argument of
        // heif_context_write. It appends, so the result is whole however many pieces libheif hands
        // over.
        heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* to) {
                               static_cast<QByteArray*>(to)->append(static_cast<const char*>(data),
                                                                    qsizetype(size));
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        heif_context_write(context, &writer, &out);
        heif_encoder_release(encoder);
    }
    heif_image_release(image);
    heif_context_free(context);
    return out;
}

// A HEIF of 16 KB or so whose picture is a grid saying it makes 12800 x 12800 pixels (164 MP), while
// the file declares 63 x 63: libheif wraps a picture of odd sides in a grid of one tile, whose output size
// is changed here.
QByteArray HeifGridPastTheLimit() {
    QImage picture(63, 63, QImage::Format_RGB32);
    picture.fill(qRgb(90, 120, 30));
    QByteArray heif = HeifOf(picture, false);
    // The length is given because the literal holds NUL bytes, at the first of which a plain C
    // string would end. 0x3F is 63, and each side takes two bytes, the high one first.
    const QByteArray grid("\0\0\0\0\0\x3F\0\x3F", 8);  // version, flags, one row, one column, 63, 63
    const qsizetype at = heif.indexOf(grid);
    // Also the way out when there is no HEVC encoder, as HeifOf then returns nothing to search.
    // The empty result makes the calling test fail with the name of the file it could not make.
    if (at < 0) return {};
    // Skips the four bytes of version, flags, rows and columns and overwrites the two sides:
    // 0x3200 is 12800, and 12800 x 12800 makes 163,840,000 pixels. Four bytes replace four, so
    // each offset and box length stored elsewhere in the file still holds.
    heif.replace(at + 4, 4, QByteArray("\x32\0\x32\0", 4));
    return heif;
}

// The file's bytes after its first "mdat" box header zeroed: the coded picture destroyed, its container
// whole.
QByteArray CodedDataZeroed(QByteArray bytes) {
    const qsizetype at = bytes.indexOf("mdat");
    if (at < 0) return {};
    // `at` is where the four letters of the box type begin, so those and the four bytes after them
    // stay as they are and the zeros run from there to the end of the file. The length does not
    // change, so the offsets in the boxes ahead still point inside the file.
    for (qsizetype i = at + 8; i < bytes.size(); ++i) bytes[i] = '\0';
    return bytes;
}

// A colour profile whose header says it is 4000 bytes longer than it is.
QByteArray LyingProfile() {
    QByteArray icc = color_management::SrgbProfile();
    const quint32 lie = quint32(icc.size()) + 4000;
    // An ICC profile begins with its own size in four bytes, the highest first, so the shifts run
    // 24, 16, 8, 0. A profile of 600 bytes would claim 4600, which is 0x11F8, and begin 00 00 11
    // F8.
    for (int i = 0; i < 4; ++i) icc[i] = char(lie >> (24 - 8 * i));
    return icc;
}

// A PNG or JPEG carrying `icc` in its iCCP chunk or APP2 segment.
QByteArray WithProfile(const QByteArray& file, const QByteArray& icc) {
    if (file.startsWith("\x89PNG")) {
        // compressBound gives the most that zlib can need for this input, so compress cannot run
        // out of room. `size` goes in as the room there is and comes back as the bytes used, and
        // only that many are put in the chunk.
        QByteArray packed(qsizetype(compressBound(uLong(icc.size()))), '\0');
        uLongf size = uLongf(packed.size());
        compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                 reinterpret_cast<const Bytef*>(icc.constData()), uLong(icc.size()));
        const QByteArray chunk =
            hostile_files::PngChunk("iCCP", QByteArray("ICC profile\0\0", 13) + packed.left(qsizetype(size)));
        // The signature takes 8 bytes and the IHDR chunk 25: 4 of length, 4 of type, 13 of data
        // and 4 of checksum. The PNG format wants the profile ahead of the palette and the image
        // data, so this is the earliest place for it.
        return file.left(33) + chunk + file.mid(33);  // after the signature and IHDR
    }
    QByteArray segment("\xFF\xE2", 2);
    // The 14 bytes are ICC_PROFILE with its NUL, 12 in all, then the number of this piece and the
    // count of pieces, since JPEG lets a profile be split over several segments. Here it is piece
    // 1 of 1.
    const QByteArray body = QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc;
    // A JPEG segment's length counts its own two bytes but not the marker, and stands high byte
    // first. A profile of 600 bytes gives a body of 614 and a length of 616, written 02 68. Two
    // bytes hold at most 65535, so the profile may have at most 65519.
    segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF)).append(body);
    // The first two bytes are the marker that starts a JPEG. The segment goes straight after it,
    // ahead of the tables and the coded picture.
    return file.left(2) + segment + file.mid(2);
}

}  // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once for each
// row of that table. The rows share no state but the folder, which init() replaces each time, so
// rows may be added, moved or run alone.
class tst_Commands : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each row, not just before each test. Assigning the new folder
    // destroys the old one, which removes its files, so the fixed names used below, such as in.png
    // and out, never meet those of an earlier row.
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
    void hostilePicturesFailAloneAndQuietly_data();
    void hostilePicturesFailAloneAndQuietly();
    void changesWhileABatchRunsAreNeverWrittenThrough_data();
    void changesWhileABatchRunsAreNeverWrittenThrough();
    void aPictureThatTakesTooLongFailsAloneAndTheBatchGoesOn();
    void aFileListFailsOnlyTheNamesItCannotGive_data();
    void aFileListFailsOnlyTheNamesItCannotGive();
    void theReplayProgramNeedsNoWindowLibraryNorDisplay();
    void aLibraryIsLoadedOnlyForAFileThatNeedsIt_data();
    void aLibraryIsLoadedOnlyForAFileThatNeedsIt();
    void theManualPagesDocumentEveryOption();

private:
    // Only builds the path: nothing is created, and folders on the way, as in a/pic.png, have to
    // be made first.
    QString file(const QString& name) const { return m_folder->filePath(name); }
    // The top level only, sorted by name and without hidden files. Tests that look for temporary
    // files left behind list the folder themselves with QDir::Hidden added.
    QStringList Listing() const { return QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    // a painting log of one round glow, and a picture to paint it on
    void makeLogAndPicture() {
        // Tests rely on three values set here: the size of 500 x 300, the plain colour (20, 40,
        // 60) and the glow's centre at (100, 100). They take an output for painted when its pixel
        // at (100, 100) no longer has that colour, so a change of one of these has to be made
        // there too.
        PaintingDocument document;
        QImage picture(500, 300, QImage::Format_RGB32);
        picture.fill(qRgb(20, 40, 60));
        QCOMPARE(PictureSaver::save(picture, file("in.png")), QString());
        document.setPicture(picture, file("in.png"));
        // The stamp is recorded between beginEdit and endEdit, and the log is saved once the edit
        // is closed. The log written by hand in the time limit test has the same shape: a begin
        // entry, the stamps, an end entry.
        document.beginEdit();
        document.stamp({false, 5, 15, 40, 30, 15}, 100, 100);
        document.endEdit();
        QCOMPARE(PaintingLogFile::save(document.log(), file("log.json")), QString());
    }
    // the same log with a masked glow after the round one, its mask in log.json.masks
    void makeMaskedLog() {
        // Reads in.png and writes over log.json, so makeLogAndPicture() has to come first.
        PaintingDocument document;
        document.setPicture(QImage(file("in.png")), file("in.png"));
        QImage mask(9, 7, QImage::Format_RGB32);
        mask.fill(Qt::black);
        // One white pixel on black in the middle of the mask: of 9 columns and 7 rows, column 4
        // and row 3 counted from 0 are the centre.
        mask.setPixel(4, 3, qRgb(255, 255, 255));
        document.setMask(mask);
        document.beginEdit();
        document.stamp({false, 5, 15, 40, 30, 15}, 100, 100);
        document.stamp({true, 5, 15, 40, 20, 0}, 300, 150);
        document.endEdit();
        QCOMPARE(PaintingLogFile::save(document.log(), file("log.json")), QString());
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
    // Parsed inside the test process and not by running the program, since a row that expects -1
    // would open a window. The program's name goes first, as it does in the arguments a process is
    // given.
    const CommandLine line = ParseCommandLine(QStringList{"tavik"} + arguments);
    QCOMPARE(line.exitCode, exitCode);
    QCOMPARE(line.picture, picture);
    QCOMPARE(line.mask, mask);
    QVERIFY2(line.message.contains(says), qPrintable(line.message));
}


// Rows for both programs. The names ending in .json or .png and the word out are turned into paths
// in the test's folder by the test; options, numbers and m.bmp are passed as they stand here.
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
    QTest::newRow("a time limit that is no number") << kReplay
                                                    << QStringList{"log.json", "in.png", "out.png", "--time-limit", "soon"}
                                                    << "--time-limit takes a number of seconds";
    QTest::newRow("a negative time limit") << kReplay << QStringList{"log.json", "in.png", "out.png", "--time-limit=-1"}
                                           << "--time-limit takes a number of seconds";
    QTest::newRow("a time limit without --replay") << kTavik << QStringList{"--time-limit", "5"}
                                                   << "--time-limit goes with --replay";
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
        // The log and the input named in a row are thus the real files made above, so a command is
        // turned down for its misuse and not for a file that is missing, and an output written by
        // mistake would show in the listing at the end.
        if (a.endsWith(".json") || (a.endsWith(".png") && !a.startsWith(QChar(0xFF))) || a == "out")
            bytes = QFile::encodeName(file(a));
        raw << bytes;
    }
    const Ran ran = RunBytes(program, raw);
    QCOMPARE(ran.exitCode, 2);
    // Each program signs its messages with its own name, and the hint in the last line has to name
    // the same program.
    const QString name = program == kTavik ? "tavik" : "tavik-replay";
    QVERIFY2(ran.err.startsWith(name + ": ") && ran.err.contains(says), qPrintable(ran.err));
    QVERIFY2(ran.err.endsWith(QStringLiteral("Try '%1 --help'.\n").arg(name)), qPrintable(ran.err));
    QVERIFY(!ran.err.contains("Usage:"));
    QCOMPARE(ran.out, QString());
    QCOMPARE(Listing(), (QStringList{"in.png", "log.json"}));  // nothing written
}

// The exit statuses fall in three groups: 2 where the names on the command line rule the whole
// batch out, 1 where the log or a picture fails, 0 where each output is written.
void tst_Commands::hostileReplaysLoseAndReplaceNothing_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");  // "@" before a name: in the test's folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    // Both would become out/pic.png, as an output in the out-dir takes the input's file name
    // without its folder. Written one after the other, the second would replace the first.
    QTest::newRow("two inputs, one output name")
        << "two folders" << QStringList{"@log.json", "--out-dir", "@out", "@a/pic.png", "@b/pic.png"} << 2
        << "would both be written to";
    QTest::newRow("the same input twice") << "" << QStringList{"@log.json", "--out-dir", "@out", "@in.png", "@in.png"}
                                          << 2 << "would both be written to";
    QTest::newRow("the output is the input") << "" << QStringList{"@log.json", "@in.png", "@in.png"} << 2
                                             << "written over the input";
    QTest::newRow("the output is the input by another path")
        << "" << QStringList{"@log.json", "@in.png", "@./in.png"} << 2 << "written over the input";
    // The two paths have nothing in common but the file they lead to, so comparing names, even
    // cleaned up ones, would not find this out.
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
    // Reading /dev/zero never comes to an end, so the log has to be turned down for what it is
    // before its contents are read.
    QTest::newRow("a device as the log") << "" << QStringList{"/dev/zero", "@in.png", "@out.png"} << 1
                                         << "not a regular file";
    QTest::newRow("one of two fails") << "" << QStringList{"@log.json", "--out-dir", "@out", "@in.png", "@missing.png"}
                                      << 1 << "1 of 2 written, 1 failed";
    // a row wider than a picture can hold is a failure with its reason, not "written" with nothing on disk
    QTest::newRow("a TIFF 70,000,000 pixels wide") << "wide tiff" << QStringList{"@log.json", "--out-dir", "@out", "@wide.tif"}
                                                   << 1 << "too wide: 70000000 pixels a row";
    QTest::newRow("a kind it does not write") << "ppm" << QStringList{"@log.json", "--out-dir", "@out", "@in.ppm"}
                                              << 0 << "1 of 1 written";
    // the log and its masks are read as the inputs are, and never written over either
    QTest::newRow("the log as the output, named like a picture")
        << "log as png" << QStringList{"@session.png", "@in.png", "@session.png"} << 2
        << "would be written over the painting log";
    QTest::newRow("the output is a hard link to the log")
        << "log hard link" << QStringList{"@log.json", "@in.png", "@same.png"} << 2
        << "would be written over the painting log";
    // MASK stands for the mask's hash, known only once the log is saved, and the test fills it in.
    // The input has the mask's file name and the out-dir is the folder of masks, so the output's
    // path would be the mask file itself.
    QTest::newRow("an output in the log's masks folder")
        << "masked log" << QStringList{"@log.json", "--out-dir", "@log.json.masks", "@a/MASK.png"} << 2
        << "would be written over the painting log's mask";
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
    // Where the links lead. It stays empty, so victim.png and created.png do not exist, and a
    // program that wrote through one of the links would create a file here, which the check after
    // the run finds.
    QTemporaryDir elsewhere;
    if (setup == "link in out") {
        QVERIFY(here.mkdir("out"));
        QVERIFY(QFile::link(elsewhere.filePath("victim.png"), file("out/in.png")));
    }
    if (setup == "dangling link") QVERIFY(QFile::link(elsewhere.filePath("created.png"), file("dangling.png")));
    // Opening a FIFO to read waits until someone opens it to write, and here nobody does. A
    // program that simply opened its log would hang.
    if (setup == "pipe log") QVERIFY(::mkfifo(QFile::encodeName(file("pipe.json")), 0600) == 0);
    if (setup == "ppm") QVERIFY(QImage(file("in.png")).save(file("in.ppm")));
    if (setup == "log as png") QVERIFY(QFile::copy(file("log.json"), file("session.png")));
    if (setup == "log hard link")
        QVERIFY(::link(QFile::encodeName(file("log.json")), QFile::encodeName(file("same.png"))) == 0);
    QString mask;  // the hash of the log's mask, the name of its file
    if (setup == "masked log") {
        makeMaskedLog();
        const QStringList masks = QDir(file("log.json.masks")).entryList(QDir::Files);
        QCOMPARE(masks.size(), 1);
        // Takes off the four characters of .png, leaving the hash, which then also names the
        // picture that is to collide with the mask.
        mask = masks.first().chopped(4);
        QVERIFY(here.mkdir("a") && QFile::copy(file("in.png"), file("a/" + mask + ".png")));
    }
    if (setup == "wide tiff") {
        tiff_fixtures::TiffFixture wide;
        // At 32 bits a pixel this one row would be 2,240,000,000 bits, more than the 2,147,483,647
        // that an int holds. The samples are all 0 and deflated, so the file itself stays small.
        wide.width = 70000000, wide.height = 1, wide.samples = 1;
        wide.photometric = PHOTOMETRIC_MINISBLACK, wide.compression = COMPRESSION_ADOBE_DEFLATE;
        wide.sample = [](int, int, int) { return 0; };
        QVERIFY(tiff_fixtures::WriteTiff(file("wide.tif"), wide));
    }
    // Taken after the setup, which may save the log anew, and right before the run, so a
    // difference afterwards can only come from the program.
    const QByteArray input = ReadAll(file("in.png"));
    const QByteArray logBefore = ReadAll(file("log.json")), maskBefore = ReadAll(file("log.json.masks/" + mask + ".png"));
    QStringList expanded;
    // Only names that begin with @ are moved into the folder; options and /dev/zero go through
    // unchanged. A lone @ becomes the folder itself, which is how the row with the inputs' own
    // folder as out-dir is written.
    for (QString a : arguments) expanded << (a.startsWith('@') ? file(a.mid(1).replace("MASK", mask)) : a);
    QElapsedTimer clock;
    clock.start();
    const Ran ran = Run(kReplay, expanded);
    // Checked before the exit status, so that a program left waiting on the pipe is reported as
    // that. Run() would give up only after 60 seconds, with a status of -1 that says nothing of
    // the reason.
    QVERIFY2(clock.elapsed() < 20000, "nothing is waited for");
    QCOMPARE(ran.exitCode, exitCode);
    QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
    QCOMPARE(ReadAll(file("in.png")), input);  // the input as it was
    QCOMPARE(ReadAll(file("log.json")), logBefore);  // and the log and its mask
    if (!mask.isEmpty()) QCOMPARE(ReadAll(file("log.json.masks/" + mask + ".png")), maskBefore);
    QVERIFY(QDir(elsewhere.path()).isEmpty());  // nothing written outside
    if (exitCode == 2) QVERIFY(!QFileInfo::exists(file("out")) || QDir(file("out")).entryList(QDir::Files).size() <= 1);
    // The extension is added to the whole name, in.ppm to in.ppm.png, and does not replace the old
    // one.
    if (setup == "ppm") QCOMPARE(QImage(file("out/in.ppm.png")).size(), QSize(500, 300));
    // Only the row where one of two fails has a comma after "written". It makes sure that the good
    // picture is really on disk beside the one that failed.
    if (says.contains("written,")) QVERIFY(QFileInfo::exists(file("out/in.png")));
    if (setup == "wide tiff") {
        QVERIFY2(ran.err.contains("0 of 1 written, 1 failed"), qPrintable(ran.err));
        QVERIFY(!QFileInfo::exists(file("out/wide.tif")));
    }
}

void tst_Commands::hostilePicturesFailAloneAndQuietly_data() {
    QTest::addColumn<QStringList>("inputs");  // made by makeHostile()
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("says");  // of the first input
    QTest::addColumn<QStringList>("written");
    const QStringList good{"in.png", "good.jpg"};
    // a replay has no box: a thin picture is painted at its own size, never widened past the limit
    QTest::newRow("thin TIFFs after one that fails, before good files")
        << QStringList{"wide.tif", "thin.tif", "thin2.tif"} + good << 1 << "4 of 5 written, 1 failed"
        << "wide.tif: " << QStringList{"thin.tif", "thin2.tif"} + good;
    QTest::newRow("a TIFF whose rows convert to nothing")
        << QStringList{"wide.tif", "in.png"} << 1 << "1 of 2 written, 1 failed"
        << "wide.tif: " << QStringList{"in.png"};
    // The declared size of 63 x 63 is well within the limit, so a check of that alone would let
    // the file pass. Only the size in the grid gives away what decoding would make of it.
    QTest::newRow("a HEIF grid past the limit")
        << QStringList{"grid.heic", "in.png"} << 1 << "1 of 2 written, 1 failed"
        << "would decode to more" << QStringList{"in.png"};
    QTest::newRow("a PNG with a bad checksum")
        << QStringList{"checksum.png"} << 1 << "0 of 1 written, 1 failed"
        << "damaged" << QStringList{};
    QTest::newRow("a PNG with broken image data")
        << QStringList{"data.png"} << 1 << "0 of 1 written, 1 failed"
        << "damaged" << QStringList{};
    QTest::newRow("a PNG cut short") << QStringList{"cut.png"} << 1 << "0 of 1 written, 1 failed"
                                     << "damaged" << QStringList{};
    QTest::newRow("a JPEG cut short") << QStringList{"cut.jpg"} << 1 << "0 of 1 written, 1 failed"
                                      << "damaged" << QStringList{};
    QTest::newRow("a GIF cut short") << QStringList{"cut.gif"} << 1 << "0 of 1 written, 1 failed"
                                     << "damaged" << QStringList{};
    QTest::newRow("a BMP cut short") << QStringList{"cut.bmp"} << 1 << "0 of 1 written, 1 failed"
                                     << "damaged" << QStringList{};
    QTest::newRow("a HEIF with its data destroyed")
        << QStringList{"zeroed.heic"} << 1 << "0 of 1 written, 1 failed"
        << "damaged" << QStringList{};
    QTest::newRow("an AVIF with its data destroyed")
        << QStringList{"zeroed.avif"} << 1 << "0 of 1 written, 1 failed"
        << "damaged" << QStringList{};
    // A bad profile costs the profile and not the picture: the exit status is 0 and the output is
    // written, yet a line on standard error still names the file.
    QTest::newRow("a PNG whose profile lies about its size")
        << QStringList{"profile.png"} << 0 << "1 of 1 written"
        << "colour profile is damaged and was left out" << QStringList{"profile.png"};
    QTest::newRow("a JPEG whose profile lies about its size")
        << QStringList{"profile.jpg"} << 0 << "1 of 1 written"
        << "colour profile is damaged and was left out" << QStringList{"profile.jpg"};
}

// Hostile and damaged pictures through the real program, among good ones: each fails alone with the
// program's own reason (never a crash), the rest are written, the summary counts them, and nothing but
// the program's own lines reaches standard error.
void tst_Commands::hostilePicturesFailAloneAndQuietly() {
    QFETCH(QStringList, inputs);
    QFETCH(int, exitCode);
    QFETCH(QString, summary);
    QFETCH(QString, says);
    QFETCH(QStringList, written);
    makeLogAndPicture();
    QImage photo(300, 200, QImage::Format_RGBX8888);
    photo.fill(qRgb(200, 150, 90));
    QCOMPARE(PictureSaver::save(photo, file("good.jpg")), QString());
    const QByteArray png = ReadAll(file("in.png")), jpeg = ReadAll(file("good.jpg"));
    QByteArray checksum = png, data = png;
    // Counted from the start of the file: 8 bytes of signature, 4 of length, 4 of type and 13 of
    // data put the IHDR checksum at bytes 29 to 32. Turning over one byte of it leaves the width,
    // height and format as they were, so the checksum alone is wrong.
    checksum[29] = char(checksum[29] ^ 0xFF);  // IHDR's
    const qsizetype idat = data.indexOf("IDAT");
    // The data begins 4 bytes after the letters IDAT, and 2 more pass over the zlib header, so the
    // stream still opens as a valid one and breaks inside. An exclusive or with 0x55 alters each
    // of the 24 bytes, whatever it was.
    for (qsizetype i = idat + 6; i < idat + 30; ++i) data[i] = char(data[i] ^ 0x55);
    // Functions and not bytes, so that a row makes only its own files and the HEIF and AVIF
    // encoders run for the rows that name one. The shortened PNG loses 20 bytes: the 12 of its
    // closing IEND chunk and the last 8 of the chunk before.
    const QHash<QString, std::function<QByteArray()>> make{
        // 1 x 400000: in the window a canvas of 411 x 400000 (1 x 134217728, as a user met it, asked for
        // 220 GB)
        {"thin.tif", [] { return hostile_files::BlackTiff(1, 400000); }},
        {"wide.tif", [] { return hostile_files::BlackTiff(70000000, 1); }},
        {"grid.heic", [] { return HeifGridPastTheLimit(); }},
        {"checksum.png", [&] { return checksum; }},
        {"data.png", [&] { return data; }},
        {"cut.png", [&] { return png.left(png.size() - 20); }},
        {"cut.jpg", [&] { return jpeg.left(jpeg.size() / 2); }},
        {"cut.gif", [] { return hostile_files::Gif().chopped(40); }},
        {"cut.bmp", [] { return hostile_files::Rle8Bmp().chopped(60); }},
        {"zeroed.heic", [&] { return CodedDataZeroed(HeifOf(photo, false)); }},
        {"zeroed.avif", [&] { return CodedDataZeroed(HeifOf(photo, true)); }},
        {"profile.png", [&] { return WithProfile(png, LyingProfile()); }},
        {"profile.jpg", [&] { return WithProfile(jpeg, LyingProfile()); }},
    };
    QStringList arguments{file("log.json"), "--out-dir", file("out")};
    for (const QString& name : inputs) {
        // A copy of thin.tif, which therefore has to stand earlier in the row's inputs.
        if (name == "thin2.tif") {
            QVERIFY(QFile::copy(file("thin.tif"), file(name)));
        } else if (!QFileInfo::exists(file(name))) {
            // in.png and good.jpg exist by now and never get here. Any other name in a row needs
            // its entry in `make`: value() gives an empty function for an unknown one, and calling
            // that throws.
            const QByteArray bytes = make.value(name)();
            QVERIFY2(!bytes.isEmpty(), qPrintable(name));
            QFile f(file(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        arguments << file(name);
    }
    const QStringList before = Listing();
    const Ran ran = Run(kReplay, arguments);
    QCOMPARE(ran.exitCode, exitCode);
    QStringList lines = ran.err.split('\n', Qt::SkipEmptyParts);
    // takeLast() removes the summary as it compares it, so the checks below see only the lines
    // before it.
    QVERIFY2(!lines.isEmpty() && lines.takeLast() == summary, qPrintable(ran.err));
    const QString first = QStringLiteral("tavik-replay: %1: ").arg(file(inputs[0]));
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString& line) { return line.startsWith(first) && line.contains(says); }),
             qPrintable(ran.err));
    // A decoder library that printed a warning of its own would add a line without this prefix,
    // and the test would fail on it.
    for (const QString& line : lines) QVERIFY2(line.startsWith("tavik-replay: "), qPrintable(ran.err));
    QCOMPARE(ran.out, QString());
    QStringList out = QDir(file("out")).entryList(QDir::Files);
    QStringList expected = written;
    out.sort(), expected.sort();
    QCOMPARE(out, expected);
    for (const QString& name : written) {
        const QByteArray saved = ReadAll(file("out/" + name));
        QVERIFY(!QImage::fromData(saved).isNull());
        // These are the marks that a profile carries in a PNG and in a JPEG. Neither may appear in
        // the saved bytes, so the profile was not passed on under the picture's name either.
        if (name.startsWith("profile"))
            QVERIFY2(!saved.contains("iCCP") && !saved.contains("ICC_PROFILE"),
                     "the damaged profile is left out");
    }
    // The one new name allowed is the out-dir. It is added at the end of the old listing, hence
    // the sorting of both before they are compared.
    QStringList after = Listing(), expectedListing = before + QStringList{"out"};
    after.sort(), expectedListing.sort();
    QCOMPARE(after, expectedListing);  // nothing else made or removed beside the inputs
}

void tst_Commands::changesWhileABatchRunsAreNeverWrittenThrough_data() {
    QTest::addColumn<QString>("change");  // made while the replay waits before its first move
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("painted");  // the outputs on disk afterwards
    const QStringList batch{"@log.json", "--out-dir", "@out", "@in/a.png", "@in/b.png"};
    // One link leads to an existing file and the other to a name that does not exist, so both
    // overwriting and creating through a link are tried. Neither output may be written, and the
    // links themselves stay.
    QTest::newRow("links planted in the out-dir") << "plant links" << batch << 1 << "0 of 2 written, 2 failed"
                                                  << QStringList{};
    // This is no failure: the outputs go into the folder that was opened at the start, now called
    // out.moved. Had the program gone by the name out again, the link would have led it to the
    // inputs, whose names are the same.
    QTest::newRow("the out-dir renamed away, a link to the inputs in its place")
        << "swap folder" << batch << 0 << "2 of 2 written" << QStringList{"out.moved/a.png", "out.moved/b.png"};
    // Only a.png is refused, because its name in the out-dir has meanwhile become the input
    // itself. The second picture is not touched by the change and is painted as usual.
    QTest::newRow("an input hard-linked in as an output")
        << "link input" << batch << 1 << "the same file as the input" << QStringList{"out/b.png"};
    QTest::newRow("the log hard-linked in as an output")
        << "link log" << batch << 1 << "the same file as the painting log" << QStringList{"out/b.png"};
    QTest::newRow("a single output's folder renamed away, a link to the inputs in its place")
        << "swap folder" << QStringList{"@log.json", "@in/a.png", "@out/x.png"} << 0 << ""
        << QStringList{"out.moved/x.png"};
}

// The checks before a batch cannot see what changes while it runs: the folder held open and each name
// looked at again when its output is moved into place keep every change from being written through.
// The test build's replay waits before its first move until the test, having made its change, lets it
// go on through a FIFO.
void tst_Commands::changesWhileABatchRunsAreNeverWrittenThrough() {
    QFETCH(QString, change);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QStringList, painted);
    makeLogAndPicture();
    QDir here(m_folder->path());
    QVERIFY(here.mkdir("in") && here.mkdir("out"));
    QVERIFY(QFile::copy(file("in.png"), file("in/a.png")) && QFile::copy(file("in.png"), file("in/b.png")));
    QTemporaryDir elsewhere;
    QVERIFY(QFile::copy(file("in.png"), elsewhere.filePath("victim.png")));
    const QByteArray input = ReadAll(file("in.png")), log = ReadAll(file("log.json"));
    const QString hold = file("hold");
    QVERIFY(::mkfifo(QFile::encodeName(hold), 0600) == 0);

    QStringList expanded;
    for (const QString& a : arguments) expanded << (a.startsWith('@') ? file(a.mid(1)) : a);
    QProcess replay;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added to a copy of the test's own environment, so the replay differs from a normal run in
    // this variable alone.
    environment.insert("TAVIK_TEST_HOLD_BEFORE_MOVE", hold);
    replay.setProcessEnvironment(environment);
    // Started directly and not through Run(), which would return only once the program had ended,
    // too late to change anything under it.
    replay.start(kReplay, expanded);
    QVERIFY(replay.waitForStarted());
    // the FIFO opens for writing once the replay waits at it
    int writer = -1;
    QElapsedTimer clock;
    clock.start();
    // Opening a FIFO to write without waiting fails as long as nobody has it open to read, so a
    // failure here is the normal case and is tried again every 5 ms. The first success shows that
    // the replay has reached its hold. The loop gives up when the replay has ended or a minute has
    // passed.
    while ((writer = ::open(QFile::encodeName(hold), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        QVERIFY2(replay.state() == QProcess::Running && clock.elapsed() < 60000,
                 qPrintable("the replay did not wait before its move: " + replay.readAllStandardError()));
        QTest::qWait(5);
    }
    // The replay stands still from here until the writer is closed. No byte is sent, so the
    // closing is the signal, and the whole change has to be made before it; otherwise the replay
    // could move its first output into a folder that is half changed.
    if (change == "plant links") {
        QVERIFY(QFile::link(elsewhere.filePath("victim.png"), file("out/a.png")));
        QVERIFY(QFile::link(elsewhere.filePath("made.png"), file("out/b.png")));
    }
    if (change == "swap folder") {
        // The order matters: the real folder has to give up the name before the link can take it.
        // The replay knows nothing of either step.
        QVERIFY(here.rename("out", "out.moved"));
        QVERIFY(QFile::link(file("in"), file("out")));
    }
    if (change == "link input" || change == "link log")
        QVERIFY(::link(QFile::encodeName(file(change == "link input" ? "in/a.png" : "log.json")),
                       QFile::encodeName(file("out/a.png"))) == 0);
    ::close(writer);
    QVERIFY(replay.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(replay.readAllStandardError());
    QCOMPARE(replay.exitCode(), exitCode);
    QVERIFY2(err.contains(says), qPrintable(err));
    // nothing read was changed, nothing outside written, no link replaced
    for (const char* name : {"in/a.png", "in/b.png", "in.png"}) QCOMPARE(ReadAll(file(name)), input);
    QCOMPARE(ReadAll(file("log.json")), log);
    // Hidden files are listed too, so that a temporary file made in the inputs' folder through the
    // link would be noticed.
    QCOMPARE(QDir(file("in")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"a.png", "b.png"}));
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"victim.png"});
    QCOMPARE(ReadAll(elsewhere.filePath("victim.png")), input);
    if (change == "plant links") QVERIFY(QFileInfo(file("out/a.png")).isSymLink() && QFileInfo(file("out/b.png")).isSymLink());
    // each output painted, and no file left half-way
    const QString written = QFileInfo::exists(file("out.moved")) ? "out.moved" : "out";
    for (const QString& name : QDir(file(written)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString output = written + "/" + name;
        // What may be there: an output the row expects, a hard link to an input or to the log with
        // its bytes unchanged, or a planted link. A temporary file or a half-written output fits
        // none of these.
        QVERIFY2(painted.contains(output) || ReadAll(file(output)) == input || QFileInfo(file(output)).isSymLink() ||
                     ReadAll(file(output)) == log,
                 qPrintable(output + " was written"));
    }
    for (const QString& output : painted) {
        const QImage picture(file(output));
        QCOMPARE(picture.size(), QSize(500, 300));
        QVERIFY2(picture.pixel(100, 100) != qRgb(20, 40, 60), qPrintable(output + " is not painted"));
    }
}

// A picture whose painting passes the time limit fails with its reason; the others are painted.
void tst_Commands::aPictureThatTakesTooLongFailsAloneAndTheBatchGoesOn() {
    // many wide glows centred far below right of a small picture (a canvas of at least 411 x 272), which
    // none of them reaches: only the large picture pays for them (half a minute), the small one nothing
    QByteArray entries = R"({"op": "begin"})";
    // The distance is what keeps the small picture quick: from the centre (2900, 1900) to the
    // corner (411, 272) it is 2489 across and 1628 down, some 2974 in a straight line, just over
    // the radius of 2900. A larger radius or a nearer centre would make both pictures slow.
    for (int i = 0; i < 5000; ++i)
        entries += R"(, {"op": "stamp", "glow": "round", "x": 2900, "y": 1900, "red": 1, "green": 2, "blue": 3, )"
                   R"("radius": 2900, "steps": 1000})";
    QFile log(file("slow.json"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write(R"({"format": "tavik-painting-log", "version": 1, "entries": [)" + entries + R"(, {"op": "end"}]})");
    log.close();
    QImage large(3000, 2000, QImage::Format_RGB32), small(40, 30, QImage::Format_RGB32);
    large.fill(qRgb(20, 40, 60));
    small.fill(qRgb(20, 40, 60));
    QVERIFY(large.save(file("large.png")) && small.save(file("small.png")));
    QElapsedTimer clock;
    clock.start();
    // The slow picture is named first, so that the small one is painted only if the batch goes on
    // after the limit has struck.
    const Ran ran = Run(kReplay, {file("slow.json"), "--out-dir", file("out"), "--time-limit", "2", file("large.png"),
                                  file("small.png")});
    QVERIFY2(clock.elapsed() < 30000, "the large picture was stopped at its limit");
    QCOMPARE(ran.exitCode, 1);
    QVERIFY2(ran.err.contains(file("out/large.png") + ": The replay took too long"), qPrintable(ran.err));
    QVERIFY2(ran.err.contains("1 of 2 written, 1 failed"), qPrintable(ran.err));
    // With hidden files listed as well, this also shows that the stopped picture left no partly
    // written file behind.
    QCOMPARE(QDir(file("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"small.png"});
}

void tst_Commands::aFileListFailsOnlyTheNamesItCannotGive_data() {
    QTest::addColumn<QByteArray>("list");  // "@" before a name: in the test's folder
    QTest::addColumn<bool>("nulSeparated");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("written");
    // Each name takes 6 bytes and its NUL one more, so two names make 14. The length has to be
    // given, or the array would end at the first NUL.
    QTest::newRow("two names ended by NUL") << QByteArray("@a.png\0@b.png\0", 14) << true << 0 << "2 of 2 written"
                                            << QStringList{"a.png", "b.png"};
    QTest::newRow("a name that is not UTF-8 among good ones")
        << QByteArray("@a.png\n@\xFF.png\n@b.png\n") << false << 1 << "2 of 3 written, 1 failed"
        << QStringList{"a.png", "b.png"};
    // read without -0, a NUL-ended list is one name holding NULs, which would open its first part
    QTest::newRow("names ended by NUL, read without -0")
        << QByteArray("@a.png\0@b.png\0", 14) << false << 1 << "holds a NUL byte" << QStringList{};
}

// Each name of a --files-from list is painted onto its own output, and a name that cannot be opened
// exactly fails alone.
void tst_Commands::aFileListFailsOnlyTheNamesItCannotGive() {
    QFETCH(QByteArray, list);
    QFETCH(bool, nulSeparated);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QStringList, written);
    makeLogAndPicture();
    // two pictures of two sizes, so that each output shows which it was painted on
    QVERIFY(QFile::copy(file("in.png"), file("a.png")));
    QImage other(600, 400, QImage::Format_RGB32);
    other.fill(qRgb(90, 40, 20));
    QVERIFY(other.save(file("b.png")));
    // Qt decodes the byte 0xFF, which is not valid UTF-8, to the replacement character U+FFFD, and
    // this file gets its name in just that way. A program that decoded the list and opened the
    // result would find this picture and paint it instead of reporting the name.
    QVERIFY(QFile::copy(file("in.png"), file("\xFF.png")));  // a file of that name (as UTF-8) exists
    // Done on the bytes, so the NULs and the byte that is not UTF-8 reach the list file unchanged.
    list.replace("@", QFile::encodeName(m_folder->path() + "/"));
    QFile names(file("list"));
    QVERIFY(names.open(QIODevice::WriteOnly));
    names.write(list);
    names.close();
    QStringList arguments{file("log.json"), "--out-dir", file("out"), "--files-from", file("list")};
    if (nulSeparated) arguments << "-0";
    const Ran ran = Run(kReplay, arguments);
    QCOMPARE(ran.exitCode, exitCode);
    QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
    // QDir sorts by name, so the `written` column has to be in that order. If no out-dir was made
    // the listing is empty, which is what a row with nothing written expects.
    QCOMPARE(QDir(file("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), written);
    for (const QString& name : written) {
        const QImage painted(file("out/" + name)), input(file(name));
        QCOMPARE(painted.size(), input.size());
        QVERIFY(painted.pixel(100, 100) != input.pixel(100, 100));
    }
}

void tst_Commands::theReplayProgramNeedsNoWindowLibraryNorDisplay() {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {kReplay});
    QVERIFY(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    // Shows first that ldd gave a real list. Without it, an ldd that failed and printed nothing
    // would pass the check for the missing window library.
    QVERIFY2(libraries.contains("libQt6Core"), qPrintable(libraries));
    QVERIFY2(!libraries.contains("libQt6Widgets"), qPrintable(libraries));
    // no display, no toolkit settings: an environment with nothing but the sanitizer's options
    makeLogAndPicture();
    QProcessEnvironment bare;
    // The variable also keeps the environment from being empty, which Run() would take as a wish
    // for the test's own, with its display settings.
    bare.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const Ran ran = Run(kReplay, {file("log.json"), file("in.png"), file("out.png")}, bare);
    QVERIFY2(ran.exitCode == 0, qPrintable(ran.err));
    QCOMPARE(QImage(file("out.png")).size(), QSize(500, 300));
    QVERIFY(QImage(file("out.png")).pixel(100, 100) != qRgb(20, 40, 60));
}

// A row names the libraries that reading its input and writing its output bring in; the test
// itself adds libcrypto to libzip and libde265 to libheif. libisal belongs to the rows that write
// a PNG or an OpenRaster file: the AVIF row reads a PNG and does without.
void tst_Commands::aLibraryIsLoadedOnlyForAFileThatNeedsIt_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("loads");  // of the libraries loaded only when a file needs them
    QTest::newRow("JPEG to JPEG") << "in.jpg"
                                  << "out.jpg" << QStringList{};
    QTest::newRow("PNG to PNG") << "in.png"
                                << "out.png" << QStringList{"libisal"};
    // libtiff links libwebp, for TIFFs compressed as WebP
    QTest::newRow("TIFF read") << "in.tif"
                               << "out.jpg" << QStringList{"libtiff", "libwebp"};
    QTest::newRow("TIFF saved") << "in.jpg"
                                << "out.tif" << QStringList{"libtiff", "libwebp"};
    QTest::newRow("WebP read") << "in.webp"
                               << "out.jpg" << QStringList{"libwebp", "libwebpdemux"};
    QTest::newRow("WebP saved") << "in.jpg"
                                << "out.webp" << QStringList{"libwebp", "libwebpmux"};
    QTest::newRow("OpenRaster saved") << "in.jpg"
                                      << "out.ora" << QStringList{"libzip", "libisal"};
    QTest::newRow("HEIC read") << "in.heic"
                               << "out.png" << QStringList{"libheif", "libisal"};
    QTest::newRow("AVIF saved") << "in.png"
                                << "out.avif" << QStringList{"libheif"};
}

// The libraries of the kinds a file may not be are loaded when a file first needs them, not when a
// process starts: libheif with its decoders and encoders cost each process some 4 ms, and libtiff,
// libwebp, libzip (with libcrypto) and ISA-L some 5 ms more, of a small JPEG's 25 ms replay.
void tst_Commands::aLibraryIsLoadedOnlyForAFileThatNeedsIt() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QStringList, loads);
    makeLogAndPicture();
    const QImage picture(file("in.png"));
    QVERIFY(picture.save(file("in.jpg")));
    QCOMPARE(PictureSaver::save(picture, file("in.tif")), QString());
    QCOMPARE(PictureSaver::save(picture, file("in.webp")), QString());
    const QByteArray heic = HeifOf(picture, false);
    // Without an HEVC encoder there is no in.heic to read, so the rows that name libheif are
    // skipped, the AVIF one among them. The other rows go on with an empty in.heic that they never
    // open.
    if (loads.contains("libheif") && heic.isEmpty()) QSKIP("libheif has no HEVC encoder here");
    {
        QFile f(file("in.heic"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(heic);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));  // the loader names each library it loads
    const Ran ran = Run(kReplay, {file("log.json"), file(input), file(output)}, environment);
    QCOMPARE(ran.exitCode, 0);
    // The output is read back through QImage, whose own plugins know neither OpenRaster nor AVIF,
    // so for these two the exit status has to do.
    QVERIFY(QImage(file(output)).size() == picture.size() || output.endsWith(".ora") ||
            output.endsWith(".avif"));
    // Proves that the loader's report is there at all. If it were missing, every check that a
    // library was not loaded would pass for nothing.
    QVERIFY(ran.err.contains("file=libQt6Core.so.6"));
    // From "file=libtiff.so.6 [0]" this takes "libtiff". The space and bracket after a single
    // version number are part of the pattern, so a path or another kind of line that mentions the
    // library is not counted.
    const QRegularExpression loaded(QStringLiteral("file=(lib[a-z0-9]+)\\.so\\.\\d+ \\["));
    QStringList late;
    for (auto match = loaded.globalMatch(ran.err); match.hasNext();) late << match.next().captured(1);
    for (const char* library : {"libtiff", "libwebp", "libwebpmux", "libwebpdemux", "libzip", "libcrypto",
                                "libisal", "libheif", "libde265"}) {
        // Checked both ways: a library that the row needs has to appear, and any other of the list
        // must not, so one that slips into the libraries loaded at the start makes the rows
        // without it fail.
        const bool needed = loads.contains(library) ||
                            (QLatin1String(library) == "libcrypto" && loads.contains("libzip")) ||
                            (QLatin1String(library) == "libde265" && loads.contains("libheif"));
        QVERIFY2(late.contains(library) == needed, library);
    }
}

void tst_Commands::theManualPagesDocumentEveryOption() {
    for (const auto& [program, page] : {std::pair{kTavik, QStringLiteral("tavik.1")}, {kReplay, QStringLiteral("tavik-replay.1")}}) {
        const Ran help = Run(program, {"--help"});
        QCOMPARE(help.exitCode, 0);
        const QByteArray manual = ReadAll(QStringLiteral(TAVIK_DOC "/") + page);
        QVERIFY(!manual.isEmpty());
        // A name counts only at the start of the line or after a space, comma or bracket, so the
        // hyphen inside a word is not taken for an option. From "-h, --help" both forms are found,
        // each in a match of its own.
        static const QRegularExpression option(QStringLiteral("(^|[ ,])(--?[a-z0-9][a-z-]*)"));
        int options = 0;
        for (const QString& line : help.out.split('\n')) {
            if (!line.startsWith("  -")) continue;
            for (auto m = option.globalMatch(line); m.hasNext();) {
                const QString name = m.next().captured(2);
                // -0 is the exception among the short forms and has to be found in the manual
                // itself.
                if (name.size() == 2 && name != "-0") continue;  // the short forms stand beside the long ones
                QString written = name;
                // Manual pages write a hyphen that is to be typed as \-, so --time-limit is looked
                // for as \-\-time\-limit.
                written.replace("-", "\\-");
                QVERIFY2(manual.contains(written.toUtf8()), qPrintable(page + " lacks " + name));
                ++options;
            }
        }
        // Keeps the test from passing on nothing: if the layout of the help changed and no line
        // began with two spaces and a hyphen, no option would have been compared.
        QVERIFY(options >= 3);
    }
}

// Sets up a QCoreApplication and no window system connection, so the tests themselves run without
// a display as well.
QTEST_GUILESS_MAIN(tst_Commands)
#include "tst_commands.moc"

#include "command_line.h"

#include <QCommandLineParser>

namespace {

QString UsageOf(QCommandLineParser& parser, const char* name) {
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QString::fromLatin1(name));
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments, Program program) {
    const bool window = program == Program::Window;
    const char* name = window ? "tavik" : "tavik-replay";
    QCommandLineParser parser;
    // Qt's own window options (-platform offscreen, -style fusion, ...) are left to Qt, which reads them
    // when the window starts; this runs before, so that --help and --version need no display.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (window) {
        for (const char* qtName :
             {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
              "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "qmljsdebugger"}) {
            QCommandLineOption qtOption(QString::fromLatin1(qtName), QString(), QStringLiteral("value"));
            qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(qtOption);
        }
        for (const char* qtName : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
            QCommandLineOption qtFlag(QString::fromLatin1(qtName));
            qtFlag.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(qtFlag);
        }
    }
    parser.setApplicationDescription(
        window ? QStringLiteral("Paints glowing spots onto a picture with the mouse: round, stepped glows, or "
                                "glows in the shape of the pure-white pixels of a mask picture.")
               : QStringLiteral("Paints a painting log saved by tavik onto pictures, without a window."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);
    const QCommandLineOption mask(QStringLiteral("mask"), QStringLiteral("Loads FILE as the mask at start."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral("Paints the painting log LOG onto pictures without a window: "
                       "--replay LOG INPUT OUTPUT, or --replay LOG --out-dir DIR FILE..."),
        QStringLiteral("LOG"));
    if (window) {
        parser.addOption(mask);
        parser.addOption(replay);
    }
    const QCommandLineOption outDir(QStringLiteral("out-dir"),
                                    QStringLiteral("Writes each painted FILE into DIR, under its own name."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption filesFrom(
        QStringLiteral("files-from"),
        QStringLiteral("Also paints the files named in LIST, one a line (\"-\" for standard input)."),
        QStringLiteral("LIST"));
    const QCommandLineOption nul(QStringLiteral("0"),
                                 QStringLiteral("The names in the --files-from LIST end in NUL, not a newline."));
    parser.addOptions({outDir, filesFrom, nul});
    if (window)
        parser.addPositionalArgument(
            QStringLiteral("PICTURE"),
            QStringLiteral("The background picture to start with, instead of the default."),
            QStringLiteral("[PICTURE]"));
    else
        parser.addPositionalArgument(QStringLiteral("LOG"),
                                     QStringLiteral("The painting log, then INPUT OUTPUT, or FILE... with "
                                                    "--out-dir."),
                                     QStringLiteral("LOG INPUT OUTPUT | LOG --out-dir DIR FILE..."));
    CommandLine result;
    auto fail = [&](const QString& why) {
        result.exitCode = 2;
        result.message = why + QLatin1Char('\n') + UsageOf(parser, name);
        return result;
    };
    if (!parser.parse(arguments)) return fail(parser.errorText());
    if (parser.isSet(help)) {
        result.exitCode = 0;
        result.message = UsageOf(parser, name);
        return result;
    }
    if (parser.isSet(version)) {
        result.exitCode = 0;
        result.message = QStringLiteral("%1 " TAVIK_VERSION "\n").arg(QString::fromLatin1(name));
        return result;
    }
    QStringList files = parser.positionalArguments();
    if (!window || parser.isSet(replay)) {
        if (window) {
            result.replayLog = parser.value(replay);
        } else if (!files.isEmpty()) {
            result.replayLog = files.takeFirst();
        }
        const bool batch = parser.isSet(outDir);
        if (result.replayLog.isEmpty()) return fail(QStringLiteral("No painting log was named."));
        if (parser.isSet(filesFrom) && !batch) return fail(QStringLiteral("--files-from needs --out-dir."));
        if (batch ? files.isEmpty() && !parser.isSet(filesFrom) : files.size() != 2)
            return fail(QStringLiteral("A replay takes INPUT OUTPUT, or --out-dir DIR and FILE..."));
        result.outDir = parser.value(outDir);
        result.filesFrom = parser.value(filesFrom);
        result.nulSeparated = parser.isSet(nul);
        result.inputs = batch ? files : QStringList{files[0]};
        if (!batch) result.output = files[1];
        return result;
    }
    if (parser.isSet(outDir) || parser.isSet(filesFrom) || parser.isSet(nul))
        return fail(QStringLiteral("--out-dir, --files-from and -0 go with --replay."));
    if (files.size() > 1) return fail(QStringLiteral("Only one picture can be opened."));
    if (!files.isEmpty()) result.picture = files.constFirst();
    result.mask = parser.value(mask);
    return result;
}

/*
 * Turns the argument list into a CommandLine: the options are declared, the list is parsed, and
 * the outcomes are then tried in a fixed order, which is parse error, help, version, replay,
 * ordinary start. The first that applies returns at once, so an earlier one wins over a later one.
 * Errors carry exit code 2 and the usage text, help and version carry 0, and the rest leave
 * exitCode at -1, so that exits() is false.
 */
#include "command_line.h"

#include <QCommandLineParser>

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's own window options (-platform offscreen, -style fusion, ...) are left to Qt, which reads them
    // when the window starts; this runs before, so that --help and --version need no display.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // These take a value, so the parser consumes the word after them: in "-platform offscreen
    // a.png" only a.png is left as a positional argument.
    for (const char* name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
          "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "qmljsdebugger"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    // These take no value; listed with the ones above, "-sync a.png" would swallow the picture's
    // name.
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qtFlag(QString::fromLatin1(name));
        qtFlag.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtFlag);
    }
    parser.setApplicationDescription(
        QStringLiteral("Paints glowing spots onto a picture with the mouse: round, stepped glows, or glows "
                       "in the shape of the pure-white pixels of a mask picture."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);
    const QCommandLineOption mask(QStringLiteral("mask"), QStringLiteral("Loads FILE as the mask at start."),
                                  QStringLiteral("FILE"));
    parser.addOption(mask);
    const QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral("Paints the painting log LOG onto pictures without a window: "
                       "--replay LOG INPUT OUTPUT, or --replay LOG --out-dir DIR "
                       "FILE..."),
        QStringLiteral("LOG"));
    const QCommandLineOption outDir(QStringLiteral("out-dir"),
                                    QStringLiteral("With --replay, writes each painted FILE into DIR."),
                                    QStringLiteral("DIR"));
    parser.addOption(replay);
    parser.addOption(outDir);
    // This only feeds the help text: the parser does not limit how many positional arguments come,
    // so their number is checked below.
    parser.addPositionalArgument(
        QStringLiteral("PICTURE"),
        QStringLiteral("The background picture to start with, instead of the default."),
        QStringLiteral("[PICTURE]"));
    CommandLine result;
    // Called only once every option is added, since the text is made from what the parser holds at
    // that moment. Qt writes the placeholder where no application object exists yet to give the
    // program's name.
    auto usage = [&parser] {
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral("tavik"));
        return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
    };
    // An unknown option or a missing value fails here, even with --help beside it.
    if (!parser.parse(arguments)) {
        result.exitCode = 2;
        result.message = parser.errorText() + QLatin1Char('\n') + usage();
        return result;
    }
    if (parser.isSet(help)) {
        result.exitCode = 0;
        result.message = usage();
        return result;
    }
    if (parser.isSet(version)) {
        result.exitCode = 0;
        // TAVIK_VERSION must be a string literal, as it is joined to its neighbours at compile
        // time.
        result.message = QStringLiteral("tavik " TAVIK_VERSION "\n");
        return result;
    }
    if (parser.isSet(replay)) {
        result.replayLog = parser.value(replay);
        const QStringList files = parser.positionalArguments();
        // With --out-dir at least one file is needed, without it exactly two. On failure replayLog
        // is already set, so exits() has to be asked before it.
        if (parser.isSet(outDir) ? files.isEmpty() : files.size() != 2) {
            result.exitCode = 2;
            result.message =
                QStringLiteral("--replay takes INPUT OUTPUT, or --out-dir DIR and FILE...\n") + usage();
            return result;
        }
        result.outDir = parser.value(outDir);
        // "--replay LOG a.png b.png" gives inputs {a.png} and output b.png; with "--out-dir d"
        // added, both are inputs and output stays empty.
        result.inputs = parser.isSet(outDir) ? files : QStringList{files[0]};
        if (!parser.isSet(outDir)) result.output = files[1];
        return result;
    }
    if (parser.positionalArguments().size() > 1) {
        result.exitCode = 2;
        result.message = QStringLiteral("Only one picture can be opened.\n") + usage();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) result.picture = parser.positionalArguments().constFirst();
    // Empty when --mask was not given, which stands for the built-in mask.
    result.mask = parser.value(mask);
    return result;
}

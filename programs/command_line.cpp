/*
 * Turns the arguments of the window program or the replay program into one CommandLine, which
 * either describes the work to do or carries an exit status and a message. Both programs share one
 * parser setup and one set of replay checks; they differ in the options registered and in where
 * the log's name comes from. Parsing prints nothing and opens no file: a caller looks at exits()
 * first and, when it is true, hands the result to Tell, which prints the message and returns the
 * status.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <cstdio>

namespace {

// Qt writes the placeholder as the program's name when no application object exists yet, so the
// real name is put in here. The final newline is added only if Qt's text lacks one.
QString UsageOf(QCommandLineParser& parser, const char* name) {
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QString::fromLatin1(name));
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

}  // namespace

// The order of checks decides which message wins: parse errors, then undecodable names, then help,
// version, and the rules on how options combine. So --help works without a log or files, but
// beside an unknown option it still ends with status 2.
CommandLine ParseCommandLine(const QStringList& arguments, Program program) {
    const bool window = program == Program::Window;
    const char* name = window ? "tavik" : "tavik-replay";
    QCommandLineParser parser;
    // Qt's own window options (-platform offscreen, -style fusion, ...) are left to Qt, which reads them
    // when the window starts; this runs before, so that --help and --version need no display.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Only the window program accepts Qt's options; to the replay program -platform is an unknown
    // option and fails the parse.
    if (window) {
        for (const char* qtName :
             {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
              "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "qmljsdebugger"}) {
            // The value name makes the parser consume the next argument: in "-platform offscreen
            // a.png", offscreen belongs to the option and only a.png is left as the picture.
            QCommandLineOption qtOption(QString::fromLatin1(qtName), QString(), QStringLiteral("value"));
            qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(qtOption);
        }
        // These take no value; declared with one, they would swallow the PICTURE that follows.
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
    const QCommandLineOption timeLimit(
        QStringLiteral("time-limit"),
        QStringLiteral("Stops painting a picture after SECONDS (600 unless told; 0 for no limit): that file fails "
                       "and the rest go on."),
        QStringLiteral("SECONDS"));
    // Registered for the window program too, so that one given without --replay gets its own
    // message further down instead of Qt's unknown-option error.
    parser.addOptions({outDir, filesFrom, nul, timeLimit});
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
    // a misuse is told in a line, with where to find the usage
    auto fail = [&](const QString& why) {
        result.exitCode = 2;
        // Both texts go into one arg call, so a "%1" inside a file name quoted in `why` is not
        // itself replaced.
        result.message = QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(QString::fromLatin1(name), why);
        return result;
    };
    // parse, unlike process, leaves errors, help and version to the code here and does not end the
    // program.
    if (!parser.parse(arguments)) return fail(parser.errorText());
    // a name that is not UTF-8 could not be opened or written under its own bytes
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].contains(QChar::ReplacementCharacter))
            return fail(QStringLiteral("%1 is not valid UTF-8; this program names files in UTF-8 only, so rename it.")
                            .arg(arguments[i]));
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
    QList<const QCommandLineOption*> single = {&outDir, &filesFrom, &timeLimit};
    // The replay program never registered these two, and Qt warns when asked about an option it
    // does not know; the later tests of them check `window` first for the same reason.
    if (window) single << &replay << &mask;
    // value() would quietly use the last of several, so a repeat is refused. Repeating -0 changes
    // nothing and is let through.
    for (const QCommandLineOption* once : single)
        if (parser.values(*once).size() > 1)
            return fail(QStringLiteral("--%1 is given more than once.").arg(once->names().constLast()));
    if (!window || parser.isSet(replay)) {
        if (window) {
            result.replayLog = parser.value(replay);
        } else if (!files.isEmpty()) {
            // Taking the log off the front leaves `files` alike for both programs: "LOG a.png
            // b.png" leaves a.png and b.png, just as "--replay LOG a.png b.png" does.
            result.replayLog = files.takeFirst();
        }
        const bool batch = parser.isSet(outDir);
        if (result.replayLog.isEmpty()) return fail(QStringLiteral("No painting log was named."));
        if (window && parser.isSet(mask))
            return fail(QStringLiteral("--mask does not go with --replay: a replay takes its masks from the log."));
        // An option can be set yet empty, as in "--out-dir="; an empty outDir in the result would
        // read as the single-output form.
        if (batch && parser.value(outDir).isEmpty()) return fail(QStringLiteral("No folder was named for --out-dir."));
        if (parser.isSet(filesFrom) && parser.value(filesFrom).isEmpty())
            return fail(QStringLiteral("No file list was named for --files-from."));
        if (parser.isSet(nul) && !parser.isSet(filesFrom)) return fail(QStringLiteral("-0 goes with --files-from."));
        if (parser.isSet(filesFrom) && !batch) return fail(QStringLiteral("--files-from needs --out-dir."));
        if (parser.isSet(timeLimit)) {
            bool number = false;
            const double seconds = parser.value(timeLimit).toDouble(&number);
            // QDeadlineTimer counts milliseconds in 64 bits; a century is far past any use
            if (!number || !(seconds >= 0 && seconds <= 3.2e9))
                return fail(QStringLiteral("--time-limit takes a number of seconds (0 for no limit), not \"%1\".")
                                .arg(parser.value(timeLimit)));
            result.timeLimit = seconds;
        }
        // With --out-dir, no FILE is needed if --files-from is given; without it exactly two names
        // must remain, which is what makes files[0] and files[1] below valid.
        if (batch ? files.isEmpty() && !parser.isSet(filesFrom) : files.size() != 2)
            return fail(QStringLiteral("A replay takes INPUT OUTPUT, or --out-dir DIR and FILE..."));
        result.outDir = parser.value(outDir);
        result.filesFrom = parser.value(filesFrom);
        result.nulSeparated = parser.isSet(nul);
        result.inputs = batch ? files : QStringList{files[0]};
        if (!batch) result.output = files[1];
        return result;
    }
    // From here on the window opens, and replay options are refused rather than ignored.
    if (parser.isSet(outDir)) return fail(QStringLiteral("--out-dir goes with --replay."));
    if (parser.isSet(filesFrom) || parser.isSet(nul)) return fail(QStringLiteral("--files-from and -0 go with --replay."));
    if (parser.isSet(timeLimit)) return fail(QStringLiteral("--time-limit goes with --replay."));
    if (files.size() > 1) return fail(QStringLiteral("Only one picture can be opened."));
    if (!files.isEmpty()) result.picture = files.constFirst();
    result.mask = parser.value(mask);
    // exitCode is still -1 here, so exits() is false and the program goes on.
    return result;
}

// Bytes that do not decode become U+FFFD here, which is the mark the other overload looks for when
// it refuses a name.
CommandLine ParseCommandLine(int argc, char** argv, Program program) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return ParseCommandLine(arguments, program);
}

// Meant for a result whose exits() is true. The message is printed with fputs, so a percent sign
// in a quoted file name is plain text and not a format.
int Tell(const CommandLine& command) {
    std::fputs(command.message.toLocal8Bit().constData(), command.exitCode == 0 ? stdout : stderr);
    return command.exitCode;
}

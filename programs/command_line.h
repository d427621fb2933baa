#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. The window program:  tavik [--mask FILE] [PICTURE],  --help or
// --version, or a replay without a window:  tavik --replay LOG INPUT OUTPUT  or
// tavik --replay LOG --out-dir DIR [FILE...] [--files-from LIST [-0]], either with [--time-limit
// SECONDS].  The replay program takes the same without --replay:  tavik-replay LOG INPUT OUTPUT  or
// tavik-replay LOG --out-dir DIR ...
struct CommandLine {
    QString replayLog;   // set for a replay
    QStringList inputs;  // the pictures to paint it onto
    QString output;      // where the one picture goes
    QString outDir;      // where many go
    QString filesFrom;   // more inputs, one a line (or NUL-separated with -0), from this file; "-" stdin
    bool nulSeparated = false;
    double timeLimit = 600;  // seconds a picture's painting may take in a replay; 0 for no limit
    QString picture;  // the background to start with, instead of the default; empty for the default
    QString mask;     // a mask to load at start; empty for the built-in one
    // When the program is to stop at once: the exit status, and what to print (on stdout for 0, on
    // stderr otherwise).
    int exitCode = -1;
    QString message;
    bool exits() const { return exitCode >= 0; }
};

enum class Program { Window, Replay };

// `arguments` as the program got them, its own name first.
CommandLine ParseCommandLine(const QStringList& arguments, Program program = Program::Window);
// The same from main's own arguments.
CommandLine ParseCommandLine(int argc, char** argv, Program program);
// For a command line that exits: prints its message (help and version on stdout, a misuse on stderr)
// and gives its exit status.
int Tell(const CommandLine& command);

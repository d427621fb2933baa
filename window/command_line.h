#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for:  tavik [--mask FILE] [PICTURE],  or --help or --version, or a replay
// without a window:  tavik --replay LOG INPUT OUTPUT  or  tavik --replay LOG --out-dir DIR FILE...
struct CommandLine {
    QString replayLog;   // set for a replay
    QStringList inputs;  // the pictures to paint it onto
    QString output;      // where the one picture goes
    QString outDir;      // where many go
    QString picture;     // the background to start with, instead of the default; empty for the default
    QString mask;        // a mask to load at start; empty for the built-in one
    // When the program is to stop at once: the exit status, and what to print (on stdout for 0, on
    // stderr otherwise).
    int exitCode = -1;
    QString message;
    bool exits() const { return exitCode >= 0; }
};

// `arguments` as the program got them, its own name first.
CommandLine ParseCommandLine(const QStringList& arguments);

#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

// The replay command: a painting log painted onto pictures, without a window.
namespace painting_replay {

struct Batch {
    QString log;         // the painting log
    QStringList inputs;  // the pictures to paint it onto
    QString output;      // where the one input goes
    QString outDir;      // where many go, each under its own name
    bool progress = false;  // a line on the report stream says how far it got
    int workers = 0;        // files done at once; 0 for one per core
    double timeLimit = 600;  // seconds each picture's painting may take; 0 for no limit
    QStringList unusable;    // inputs that fail before they are read, each the reason it says
    QString program = QStringLiteral("tavik");  // what messages begin with
};

// The name an input is written under in the output folder: its own, or with ".png" appended where the
// program does not write its kind (or it has no extension).
QString OutputName(const QString& input);

// Reads the log once, paints it onto each input and writes the result. Nothing is written when two
// inputs would go to one output, an output would be a file the replay reads (an input, the log or one of
// its masks; the same path or the same file), or, in a batch, an output is a symbolic link (a single
// OUTPUT may be one, unless it leads nowhere): then the exit status is 2 and the files are named.
// The output folder is opened once and every output written through it (see OutputFolder), so a link
// planted or the folder swapped while the batch runs is never written through: at the moment of its
// move an output that is then a link or one of the files read fails, alone. A picture whose painting
// takes longer than `timeLimit` fails ("took too long"). Files are done side by side; a file that fails
// is reported and the rest go on, and a batch ends with a summary line ("19 of 20 written, 1 failed").
// Everything said goes to `report`. Returns the exit status: 0 when all succeeded, 1 when the log or a
// file failed. The engine's thread count is as it was afterwards.
int Run(const Batch& batch, std::FILE* report);

}  // namespace painting_replay

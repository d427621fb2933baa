#include "replay_command.h"

#include <unistd.h>

#include <QFile>
#include <QLoggingCategory>
#include <cstdio>

#include "painting_log.h"
#include "regular_file.h"
#include "replay_batch.h"

namespace {

// The names in a --files-from list: one a line, or each ended by NUL; empty lines are skipped. A name
// this program cannot open by its very bytes fails alone: its reason goes to `unusable`.
bool ReadFileList(const QString& from, bool nulSeparated, QStringList& names, QStringList& unusable,
                  QString& problem) {
    QByteArray bytes;
    if (from == QLatin1String("-")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly) || (bytes = in.readAll(), in.error() != QFile::NoError)) {
            problem = QStringLiteral("the file list could not be read from standard input.");
            return false;
        }
    } else if (QString why; ReadRegularFile(from, PaintingLog::kMaxBytes, bytes, why) != ReadProblem::None) {
        problem = QStringLiteral("the file list %1 could not be read: %2").arg(from, why);
        return false;
    }
    int line = 0;
    for (const QByteArray& name : bytes.split(nulSeparated ? '\0' : '\n')) {
        ++line;
        const QByteArray trimmed = nulSeparated || !name.endsWith('\r') ? name : name.chopped(1);
        if (trimmed.isEmpty()) continue;
        // a name is opened by its very bytes, which a name that is not UTF-8 would not keep; one holding
        // a NUL (a list ended by NULs read without -0) would be cut short at it
        const QString decoded = QFile::decodeName(trimmed);
        if (trimmed.contains('\0'))
            unusable << QStringLiteral("name %1 of the file list holds a NUL byte, which no file name does; "
                                       "a list whose names end in NUL is read with -0.")
                            .arg(line);
        else if (QFile::encodeName(decoded) != trimmed)
            unusable << QStringLiteral("name %1 of the file list (%2) is not valid UTF-8; this program names "
                                       "files in UTF-8 only, so rename it.")
                            .arg(line)
                            .arg(decoded);
        else
            names << decoded;
    }
    return true;
}

}  // namespace

int RunReplayCommand(const CommandLine& command, const QString& program) {
    // what the decoders say of a broken file is not for the terminal; its own message says why
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false\nqt.imageformats*=false"));
    painting_replay::Batch batch;
    batch.program = program;
    batch.log = command.replayLog;
    batch.inputs = command.inputs;
    batch.output = command.output;
    batch.outDir = command.outDir;
    batch.timeLimit = command.timeLimit;
    batch.progress = isatty(fileno(stderr)) != 0;
    if (!command.filesFrom.isEmpty()) {
        QString problem;
        if (!ReadFileList(command.filesFrom, command.nulSeparated, batch.inputs, batch.unusable, problem)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(problem));
            return 2;
        }
    }
    return painting_replay::Run(batch, stderr);
}

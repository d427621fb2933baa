#include "replay_command.h"

#include <unistd.h>

#include <QFile>
#include <cstdio>

#include "replay_batch.h"

namespace {

// The names in a --files-from list: one a line, or each ended by NUL; empty lines are skipped.
bool ReadFileList(const QString& from, bool nulSeparated, QStringList& names, QString& problem) {
    QFile file;
    const bool opened = from == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(from), file.open(QIODevice::ReadOnly));
    if (!opened) {
        problem = QStringLiteral("the file list %1 could not be read: %2").arg(from, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    for (const QByteArray& name : bytes.split(nulSeparated ? '\0' : '\n')) {
        const QByteArray trimmed = nulSeparated || !name.endsWith('\r') ? name : name.chopped(1);
        if (!trimmed.isEmpty()) names << QFile::decodeName(trimmed);
    }
    return true;
}

}  // namespace

int RunReplayCommand(const CommandLine& command) {
    painting_replay::Batch batch;
    batch.log = command.replayLog;
    batch.inputs = command.inputs;
    batch.output = command.output;
    batch.outDir = command.outDir;
    batch.progress = isatty(fileno(stderr)) != 0;
    if (!command.filesFrom.isEmpty()) {
        QString problem;
        if (!ReadFileList(command.filesFrom, command.nulSeparated, batch.inputs, problem)) {
            std::fprintf(stderr, "tavik: %s\n", qPrintable(problem));
            return 2;
        }
    }
    return painting_replay::Run(batch, stderr);
}

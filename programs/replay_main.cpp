// tavik-replay: paints painting logs onto pictures on machines without a display. It links the
// document alone, no window library.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "command_line.h"
#include "replay_command.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine command = ParseCommandLine(arguments, Program::Replay);
    if (command.exits()) {
        std::fputs(command.message.toLocal8Bit().constData(), command.exitCode == 0 ? stdout : stderr);
        return command.exitCode;
    }
    QCoreApplication app(argc, argv);
    return RunReplayCommand(command, QStringLiteral("tavik-replay"));
}

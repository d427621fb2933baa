// tavik-replay: paints painting logs onto pictures on machines without a display. It links the
// document alone, no window library.
#include <QCoreApplication>

#include "command_line.h"
#include "replay_command.h"

int main(int argc, char** argv) {
    const CommandLine command = ParseCommandLine(argc, argv, Program::Replay);
    if (command.exits()) return Tell(command);
    QCoreApplication app(argc, argv);
    return RunReplayCommand(command, QStringLiteral("tavik-replay"));
}

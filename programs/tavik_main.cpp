#include <QApplication>

#include "command_line.h"
#include "frm_tavik.h"
#include "memory_policy.h"
#include "replay_command.h"

int main(int argc, char** argv) {
    // read before the window system is asked for, so --help and --version work without a display
    const CommandLine command = ParseCommandLine(argc, argv, Program::Window);
    if (command.exits()) return Tell(command);

    if (!command.replayLog.isEmpty()) {
        // no window: the pictures are read, painted and written on the cores
        QCoreApplication app(argc, argv);
        return RunReplayCommand(command, QStringLiteral("tavik"));
    }

    GiveBigBuffersBack();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tavik"));
    QApplication::setApplicationName(QStringLiteral("Tavik"));
    QApplication::setApplicationVersion(QStringLiteral(TAVIK_VERSION));

    frmTavik form(QCoreApplication::applicationDirPath());
    form.setStartPictures(command.picture, command.mask);
    form.placeOnScreen();
    form.Load();
    form.show();
    return app.exec();
}

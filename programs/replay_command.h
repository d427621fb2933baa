#pragma once

#include "command_line.h"

// Runs the replay a command line asks for (tavik --replay ..., tavik-replay ...): the inputs it names,
// and those of its --files-from list, painted and written. `program` begins what it says. Decoders'
// warnings never reach the terminal: a refused file's own message says why. Returns the exit status.
int RunReplayCommand(const CommandLine& command, const QString& program);

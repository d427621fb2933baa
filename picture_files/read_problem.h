#pragma once

#include <QString>

#include "canvas_format.h"

// What kept a file from being read, or a picture from being one: the same few reasons wherever a file
// is read, so each message can say which.
enum class ReadProblem {
    None,
    NotFound,
    NotUtf8Name,  // not found, and its name was not valid UTF-8 (so it cannot have been named exactly)
    Folder,
    NotRegular,   // a pipe, socket or device: never opened for reading, so it cannot block
    Empty,
    TooLarge,
    NotAPicture,
    Damaged,
    TooSlow,
    System,       // the system's own error: permission denied, a loop of links, ...
};

// The words a picture is refused in, the same whichever decoder read it.
QString DamagedPictureMessage();
QString TooLargePictureMessage(qint64 width, qint64 height, qint64 maxPixels);
QString TooSlowPictureMessage(int timeLimitMs);

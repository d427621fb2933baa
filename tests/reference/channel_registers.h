#pragma once

#include <cstdint>

#include "color.h"

// The brightening step's working storage, as the literal algorithms use it: while one pixel is
// brightened the registers hold its channels, then the brightened channels that are written back. They
// carry no meaning from one pixel to the next. The engine itself keeps no such state.
namespace reference {

extern std::int32_t ChannelRed;
extern std::int32_t ChannelGreen;
extern std::int32_t ChannelBlue;

// Loads the three channel registers from bits 0-7, 8-15 and 16-23 of `color`, each 0 to 255.
// The invalid colour splits into 255, 255, 255.
void SplitColor(const mdlTavik::Color& color);

}  // namespace reference

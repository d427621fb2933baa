/*
 * Splits a packed colour into three shared globals, lowest byte first: 0x332211 gives red 17,
 * green 34 and blue 51.
 */
#include "channel_registers.h"

namespace reference {

std::int32_t ChannelRed = 0;
std::int32_t ChannelGreen = 0;
std::int32_t ChannelBlue = 0;

void SplitColor(const mdlTavik::Color& color) {
    ChannelRed = static_cast<std::int32_t>(color & 0xFFu);
    ChannelGreen = static_cast<std::int32_t>((color >> 8) & 0xFFu);
    ChannelBlue = static_cast<std::int32_t>((color >> 16) & 0xFFu);
}

}  // namespace reference

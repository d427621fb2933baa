// The fuzz target: bytes from the fuzzer go to the picture decoder, and, read as text, to the settings
// field parser. Neither may crash, hang or touch memory it does not own, whatever the bytes.
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "field_number.h"
#include "picture_reader.h"
#include "quiet_application.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const LoadedPicture loaded = DecodePicture(bytes, 2000);
    // a picture is whole or refused with a reason
    if (loaded.ok() == !loaded.problem.isEmpty()) __builtin_trap();
    if (loaded.ok() && qint64(loaded.picture.width()) * loaded.picture.height() > kMaxPixels)
        __builtin_trap();

    if (size <= 64) {
        const std::optional<double> number = ParseFieldNumber(QString::fromUtf8(bytes));
        if (number && !std::isfinite(*number)) __builtin_trap();
        (void)FieldFloorWithin(QString::fromUtf8(bytes), 0, 255);
    }
    return 0;
}

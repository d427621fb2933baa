#pragma once

// Picture files made byte by byte for the loader's tests: kinds and header variants Qt cannot write
// (GIF, BMP with the old core header, run-length BMP, bit-field BMP), and hostile ones (a decompression
// bomb, headers declaring impossible sizes).

#include <zlib.h>

#include <QByteArray>
#include <QtEndian>

namespace hostile_files {

inline void Append16(QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
inline void Append32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
inline void Append32Big(QByteArray& b, quint32 v) {
    for (int i = 3; i >= 0; --i) b.append(char((v >> (8 * i)) & 0xFF));
}

// The 14-byte file header and a 40-byte info header; `extra` bytes (palette, masks) follow before pixels.
inline QByteArray BmpHeaders(qint32 width, qint32 height, quint16 bits, quint32 compression, quint32 extra,
                             quint32 pixelBytes, quint32 colours = 0) {
    QByteArray b("BM");
    Append32(b, 14 + 40 + extra + pixelBytes);
    Append32(b, 0);
    Append32(b, 14 + 40 + extra);
    Append32(b, 40);
    Append32(b, quint32(width));
    Append32(b, quint32(height));
    Append16(b, 1);
    Append16(b, bits);
    Append32(b, compression);
    Append32(b, pixelBytes);
    Append32(b, 2835);
    Append32(b, 2835);
    Append32(b, colours);
    Append32(b, 0);
    return b;
}

inline QByteArray GreyPalette(int count) {
    QByteArray p;
    for (int i = 0; i < count; ++i)
        p.append(char(i * 255 / (count - 1)))
            .append(char(i * 255 / (count - 1)))
            .append(char(i * 255 / (count - 1)))
            .append('\0');
    return p;
}

// 8-bit run-length BMP, 64 x 48: each row a few runs of grey.
inline QByteArray Rle8Bmp() {
    QByteArray data;
    for (int y = 0; y < 48; ++y) {
        for (int run = 0; run < 4; ++run) data.append(char(16)).append(char((y * 4 + run) % 16));
        data.append('\0').append('\0');  // end of line
    }
    data.append('\0').append('\1');  // end of picture
    return BmpHeaders(64, 48, 8, 1, 16 * 4, quint32(data.size()), 16) + GreyPalette(16) + data;
}

// 4-bit run-length BMP, 64 x 48.
inline QByteArray Rle4Bmp() {
    QByteArray data;
    for (int y = 0; y < 48; ++y) {
        for (int run = 0; run < 4; ++run) data.append(char(16)).append(char(((y + run) % 16) * 17));
        data.append('\0').append('\0');
    }
    data.append('\0').append('\1');
    return BmpHeaders(64, 48, 4, 2, 16 * 4, quint32(data.size()), 16) + GreyPalette(16) + data;
}

// 32-bit BMP with explicit colour masks, 40 x 30.
inline QByteArray BitfieldsBmp() {
    QByteArray masks;
    Append32(masks, 0x00FF0000), Append32(masks, 0x0000FF00), Append32(masks, 0x000000FF);
    QByteArray pixels;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) Append32(pixels, quint32((x * 6) << 16 | (y * 8) << 8 | 0x40));
    return BmpHeaders(40, 30, 32, 3, 12, quint32(pixels.size())) + masks + pixels;
}

// 24-bit BMP with the old 12-byte core header, 50 x 20.
inline QByteArray CoreHeaderBmp() {
    const int rowBytes = (50 * 3 + 3) / 4 * 4;
    QByteArray b("BM");
    Append32(b, quint32(14 + 12 + rowBytes * 20));
    Append32(b, 0);
    Append32(b, 14 + 12);
    Append32(b, 12);
    Append16(b, 50), Append16(b, 20), Append16(b, 1), Append16(b, 24);
    for (int y = 0; y < 20; ++y) {
        QByteArray row;
        for (int x = 0; x < 50; ++x) row.append(char(x * 5)).append(char(y * 12)).append(char(200));
        row.append(QByteArray(rowBytes - row.size(), '\0'));
        b += row;
    }
    return b;
}

// A 54-byte BMP declaring 0x7FFFFFFF x 0x7FFFFFFF pixels of 32 bits.
inline QByteArray ImpossibleBmp() { return BmpHeaders(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 0, 0); }

// A GIF of 60 x 40 in four colours, coded so that every pixel is one 3-bit LZW code (a clear code after
// every two keeps the code size from growing).
inline QByteArray Gif() {
    const int w = 60, h = 40;
    QByteArray b("GIF89a");
    Append16(b, w), Append16(b, h);
    b.append(char(0x81)).append('\0').append('\0');  // global table of 4 colours
    b.append(QByteArray::fromHex("000000ff000000ff000000ff"));
    b.append(',');
    Append16(b, 0), Append16(b, 0), Append16(b, w), Append16(b, h);
    b.append('\0');
    b.append(char(2));  // minimum code size: codes 0-3 colours, 4 clear, 5 end
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) codes.append(char(bits & 0xFF)), bits >>= 8, count -= 8;
    };
    for (int i = 0; i < w * h; ++i) {
        if (i % 2 == 0) put(4);
        put((i / w + i % w / 7) % 4);
    }
    put(5);
    if (count > 0) codes.append(char(bits & 0xFF));
    for (int at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        b.append(char(block.size())).append(block);
    }
    b.append('\0').append(';');
    return b;
}

inline QByteArray PngChunk(const char* type, const QByteArray& data) {
    QByteArray c;
    Append32Big(c, quint32(data.size()));
    QByteArray body = QByteArray(type, 4) + data;
    c += body;
    Append32Big(c, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    return c;
}

// A grey PNG of `width` x `height` whose pixel data inflates to about `inflatedMiB` MiB of zeros: far
// more than its pixels need. The stream repeats one fully flushed block of 64 MiB of zeros.
inline QByteArray PngBomb(int width, int height, int inflatedMiB) {
    QByteArray header;
    Append32Big(header, quint32(width)), Append32Big(header, quint32(height));
    header.append(char(8)).append('\0').append('\0').append('\0').append('\0');  // 8-bit grey
    const QByteArray zeros(64 * 1024 * 1024, '\0');
    QByteArray block(1024 * 1024, '\0');
    z_stream z{};
    deflateInit(&z, 9);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = uInt(block.size());
    deflate(&z, Z_FULL_FLUSH);
    const QByteArray head = block.left(2);  // the zlib header, written once
    const QByteArray flushed = block.mid(2, int(block.size() - z.avail_out) - 2);
    deflateEnd(&z);
    QByteArray stream = head;
    for (int i = 0; i < std::max(1, inflatedMiB / 64); ++i) stream += flushed;
    stream.append(char(0x03)).append('\0');  // an empty final block
    Append32Big(stream, 1);                  // (the checksum is never reached)
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", stream) +
           PngChunk("IEND", {});
}

// An ICO whose one entry holds a PNG declaring `width` x `height`.
inline QByteArray IcoHoldingPng(quint32 width, quint32 height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    Append32Big(png, 13);
    png.append("IHDR");
    Append32Big(png, width);
    Append32Big(png, height);
    png.append(char(8)).append(char(6)).append('\0').append('\0').append('\0');
    Append32Big(png, 0);
    QByteArray ico;
    Append16(ico, 0), Append16(ico, 1), Append16(ico, 1);
    ico.append('\0').append('\0').append('\0').append('\0');
    Append16(ico, 1), Append16(ico, 32);
    Append32(ico, quint32(png.size()));
    Append32(ico, 22);
    return ico + png;
}

// A small, whole PNG with one iTXt chunk of `textBytes` beside its pixels.
inline QByteArray PngWithText(qint64 textBytes) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&png](const char* type, const QByteArray& data) {
        Append32Big(png, quint32(data.size()));
        QByteArray typed(type);
        typed += data;
        png += typed;
        Append32Big(png, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    };
    QByteArray header;
    Append32Big(header, 1), Append32Big(header, 1);
    header.append(char(8)).append(char(2)).append('\0').append('\0').append('\0');
    chunk("IHDR", header);
    chunk("iTXt", QByteArray("Comment\0\0\0\0\0", 12) + QByteArray(textBytes, 'x'));
    const QByteArray raw("\0\0\0\0", 4);  // one row: its filter byte and one black pixel
    QByteArray packed(64, '\0');
    uLongf size = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()));
    chunk("IDAT", packed.left(qsizetype(size)));
    chunk("IEND", {});
    return png;
}

// A TIFF of `width` x `height` 8-bit grey pixels, all black, in one strip packed with deflate: a file of
// a thousandth of its pixels' size.
inline QByteArray BlackTiff(quint32 width, quint32 height) {
    const QByteArray zeros(qsizetype(width) * height, '\0');
    QByteArray packed(qsizetype(compressBound(uLong(zeros.size()))), '\0');
    uLongf size = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(zeros.constData()), uLong(zeros.size()), 9);
    packed.truncate(qsizetype(size));
    QByteArray b("II*\0", 4);
    Append32(b, 8);  // the directory follows the header
    const quint32 entries = 9, data = 8 + 2 + entries * 12 + 4;
    Append16(b, quint16(entries));
    auto entry = [&b](quint16 tag, quint16 type, quint32 value) {
        Append16(b, tag), Append16(b, type), Append32(b, 1);
        if (type == 3)
            Append16(b, quint16(value)), Append16(b, 0);
        else
            Append32(b, value);
    };
    entry(256, 4, width), entry(257, 4, height), entry(258, 3, 8), entry(259, 3, 8);  // deflate
    entry(262, 3, 1), entry(273, 4, data), entry(277, 3, 1), entry(278, 4, height);   // black is zero
    entry(279, 4, quint32(packed.size()));
    Append32(b, 0);  // no next directory
    return b + packed;
}

}  // namespace hostile_files

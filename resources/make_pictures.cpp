// Makes the pictures the program ships: the built-in mask, the two default masks, the default
// background and the window icon. Run from the project root:  build/make_pictures resources
// Every pixel is drawn here; nothing is taken from elsewhere.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Greys rounded to sixteen levels plus pure white: anti-aliased edges with few colours, and only the
// fully covered pixels pure white.
QImage QuantizedMask(const QImage& coverage) {
    QImage mask(coverage.size(), QImage::Format_RGB888);
    for (int y = 0; y < coverage.height(); ++y) {
        for (int x = 0; x < coverage.width(); ++x) {
            const int v = qGray(coverage.pixel(x, y));
            const int level = v >= 248 ? 255 : std::min(240, (v + 8) / 16 * 16);
            mask.setPixel(x, y, qRgb(level, level, level));
        }
    }
    return mask;
}

QImage Coverage(QSize size, const std::function<void(QPainter&)>& draw) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    draw(painter);
    return image;
}

// Pure-white pixels next to a pixel that is not pure white, or the other way round, in raster order.
QList<QPoint> Edge(const QImage& mask, bool white) {
    QList<QPoint> edge;
    auto isWhite = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < mask.width() && y < mask.height() &&
               (mask.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    };
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (isWhite(x, y) == white && (isWhite(x - 1, y) != white || isWhite(x + 1, y) != white ||
                                           isWhite(x, y - 1) != white || isWhite(x, y + 1) != white))
                edge.append(QPoint(x, y));
    return edge;
}

// The design's count of pure-white pixels, reached by moving the letters' edge: the lightest grey
// beside the white becomes white, or white beside the grey becomes the lightest grey.
QImage WithWhiteCount(QImage mask, int wanted) {
    const QRgb lightest = qRgb(240, 240, 240);
    for (;;) {
        int white = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) white += (mask.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
        if (white == wanted) return mask;
        const bool grow = white < wanted;
        // the greys beside white, lightest first
        QList<QPoint> edge = Edge(mask, !grow);
        if (grow)
            std::stable_sort(edge.begin(), edge.end(),
                             [&](QPoint a, QPoint b) { return qGray(mask.pixel(a)) > qGray(mask.pixel(b)); });
        for (int i = 0; i < std::min<int>(int(edge.size()), std::abs(wanted - white)); ++i)
            mask.setPixel(edge[i], grow ? qRgb(255, 255, 255) : lightest);
    }
}

QImage BuiltInMask() {
    constexpr int kWhitePixels = 1967;  // as the window's design states
    return WithWhiteCount(QuantizedMask(Coverage(QSize(173, 53),
                                                 [](QPainter& p) {
                                                     QFont font(QStringLiteral("DejaVu Sans"));
                                                     font.setBold(true);
                                                     font.setPixelSize(49);
                                                     QPainterPath text;
                                                     text.addText(0, 0, font, QStringLiteral("Tavik"));
                                                     const QRectF box = text.boundingRect();
                                                     p.translate(QPointF(173 / 2.0, 53 / 2.0) - box.center());
                                                     p.drawPath(text);
                                                 })),
                          kWhitePixels);
}

QImage Star() {
    return QuantizedMask(Coverage(QSize(64, 64), [](QPainter& p) {
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 12.5 : 30.0, a = -M_PI / 2 + i * M_PI / 5;
            const QPointF point(32 + r * std::cos(a), 33 + r * std::sin(a));
            i ? star.lineTo(point) : star.moveTo(point);
        }
        star.closeSubpath();
        p.drawPath(star);
    }));
}

QImage Flame() {
    return QuantizedMask(Coverage(QSize(36, 84), [](QPainter& p) {
        QPainterPath flame;
        flame.moveTo(18, 3);
        flame.cubicTo(30, 28, 33, 44, 32, 60);
        flame.cubicTo(31, 74, 24, 81, 18, 81);
        flame.cubicTo(12, 81, 5, 74, 4, 60);
        flame.cubicTo(3, 44, 6, 28, 18, 3);
        p.drawPath(flame);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(18, 64), 6, 9);
    }));
}

// A geyser under a bright sky, with dark hills and ground, so glows show well low in the picture and
// poorly in the sky.
QImage Geyser() {
    const int w = 480, h = 320, horizon = 196;
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            QColor c;
            if (y < horizon) {
                const double t = double(y) / horizon;
                c = QColor::fromRgbF(0.55 + 0.4 * t, 0.72 + 0.25 * t, 0.93 + 0.06 * t);
            } else {
                const double t = double(y - horizon) / (h - horizon);
                const int n = int(noise.bounded(18));
                c = QColor(std::min(255, 46 - int(24 * t) + n), std::min(255, 38 - int(20 * t) + n),
                           std::min(255, 30 - int(16 * t) + n / 2));
            }
            image.setPixel(x, y, c.rgb());
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // distant hills
    QPainterPath hills;
    hills.moveTo(0, horizon);
    for (int x = 0; x <= w; x += 8)
        hills.lineTo(x, horizon - 22 - 16 * std::sin(x / 47.0) - 9 * std::sin(x / 13.0 + 1));
    hills.lineTo(w, horizon + 2);
    hills.lineTo(0, horizon + 2);
    p.fillPath(hills, QColor(52, 60, 70));
    // the plume: soft white puffs rising from a vent
    for (int i = 0; i < 260; ++i) {
        const double t = noise.generateDouble();
        const double y = horizon - 8 - t * 165;
        const double spread = 6 + t * 38;
        const double x = 226 + (noise.generateDouble() - 0.5) * spread * 2 + 14 * t * t;
        const double r = 5 + t * 16 * noise.generateDouble() + 3;
        QRadialGradient puff(QPointF(x, y), r);
        puff.setColorAt(0, QColor(255, 255, 255, 200));
        puff.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(puff);
        p.drawEllipse(QPointF(x, y), r, r);
    }
    // the vent mound
    QPainterPath mound;
    mound.moveTo(170, horizon + 16);
    mound.quadTo(226, horizon - 14, 282, horizon + 16);
    p.fillPath(mound, QColor(70, 62, 52));
    return image;
}

// 32 x 32, 256 colours: a round glow, white at the centre through yellow and orange to black.
QImage Icon(int size = 32) {
    QImage image(size, size, QImage::Format_RGB32);
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - centre, y - centre) / (size / 2.0);
            const double t = std::clamp(d, 0.0, 1.0);
            // white -> yellow -> orange -> black
            const double r = t < 0.55 ? 1.0 : 1.0 - (t - 0.55) / 0.45;
            const double g = t < 0.2   ? 1.0
                             : t < 0.6 ? 1.0 - (t - 0.2) * 1.4
                                       : std::max(0.0, 0.44 - (t - 0.6) * 1.1);
            const double b = t < 0.25 ? 1.0 - t * 4.0 : 0.0;
            image.setPixel(
                x, y,
                qRgb(int(255 * std::clamp(r, 0.0, 1.0)), int(255 * std::clamp(g, 0.0, 1.0)), int(255 * b)));
        }
    }
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

int Count(const QImage& mask, QRgb colour) {
    int n = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) n += (mask.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

int Colours(const QImage& mask) {
    QSet<QRgb> seen;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) seen.insert(mask.pixel(x, y));
    return int(seen.size());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    const QImage builtIn = BuiltInMask();
    std::printf("built-in mask: %d white pixels, %d colours\n", Count(builtIn, 0xFFFFFF), Colours(builtIn));
    bool ok = builtIn.save(dir + "/builtin_mask.bmp");
    ok &= Star().save(dir + "/Mask_1.bmp");
    ok &= Flame().save(dir + "/Mask_2.bmp");
    ok &= Geyser().save(dir + "/Geyser.jpg", "JPEG", 90);
    ok &= Icon().save(dir + "/tavik_icon.png");
    // the desktop's icon theme, at every size it asks for
    for (int size : {16, 32, 48, 64, 128, 256})
        ok &= Icon(size)
                  .convertToFormat(QImage::Format_RGB32)
                  .save(dir + QStringLiteral("/icons/tavik_%1.png").arg(size));
    return ok ? 0 : 1;
}

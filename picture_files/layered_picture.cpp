#include "layered_picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "painting_log.h"
#include "painting_log_file.h"
#include "painting_replay.h"

namespace layered_picture {

namespace {

// The visible layer is the sum of the visible strokes whatever their order, so each stroke painted
// once, in the list's order, gives the layer and the list again.
PaintingLog StrokesAsLog(const QList<GlowStroke>& strokes) {
    using Entry = PaintingLog::Entry;
    PaintingLog log;
    for (const GlowStroke& stroke : strokes) {
        log.add(Entry::Step(Entry::Op::Begin));
        Entry stamp;
        stamp.op = Entry::Op::Stamp;
        stamp.masked = stroke.glow.masked;
        stamp.red = stroke.glow.red, stamp.green = stroke.glow.green, stamp.blue = stroke.glow.blue;
        stamp.radius = stroke.glow.radius, stamp.steps = stroke.glow.steps;
        if (stamp.masked) stamp.mask = log.keepMask(stroke.mask, stroke.maskHash);
        for (QPointF p : stroke.at) {
            stamp.x = p.x(), stamp.y = p.y();
            log.add(stamp);
        }
        log.add(Entry::Step(Entry::Op::End));
    }
    for (qsizetype i = 0; i < strokes.size(); ++i) {
        if (strokes[i].visible) continue;
        Entry hide = Entry::Step(Entry::Op::Hide);
        hide.stroke = std::int32_t(i);
        log.add(hide);
    }
    return log;
}

// The log goes through its own files, which bound and check what they read as any log's are.
QMap<QString, QByteArray> LogFiles(const PaintingLog& log, QString* problem) {
    QMap<QString, QByteArray> files;
    QTemporaryDir folder;
    const QString path = folder.filePath(kStrokesLog);
    const QString why = folder.isValid() ? PaintingLogFile::save(log, path) : QStringLiteral("No temporary folder could be made.");
    if (!why.isEmpty()) {
        if (problem) *problem = why;
        return {};
    }
    const QDir root(folder.path());
    QStringList names{kStrokesLog};
    for (const QString& mask : QDir(PaintingLogFile::maskFolder(path)).entryList(QDir::Files))
        names << QFileInfo(PaintingLogFile::maskFolder(kStrokesLog)).fileName() + QLatin1Char('/') + mask;
    for (const QString& name : names) {
        QFile file(root.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        files.insert(name, file.readAll());
    }
    return files;
}

bool ReadLog(const QMap<QString, QByteArray>& files, PaintingLog& log) {
    if (!files.contains(kStrokesLog)) return false;
    QTemporaryDir folder;
    if (!folder.isValid()) return false;
    const QString masks = PaintingLogFile::maskFolder(kStrokesLog) + QLatin1Char('/');
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // only the log and the files of its masks folder, by their plain names
        const QString name = it.key();
        const bool mask = name.startsWith(masks) && !name.mid(masks.size()).contains(QLatin1Char('/'));
        if (name != kStrokesLog && !mask) continue;
        if (mask && !QDir(folder.path()).mkpath(PaintingLogFile::maskFolder(kStrokesLog))) return false;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size()) return false;
    }
    return PaintingLogFile::load(log, folder.filePath(kStrokesLog)).isEmpty();
}

}  // namespace

PictureSaver::Layers LayersOf(const PaintingDocument& document, QString* problem) {
    if (document.pictureCanvas().isNull()) return {};
    PictureSaver::Layers layers;
    layers.glows = document.glowsImage(problem);
    if (layers.glows.isNull()) return {};
    layers.picture = document.pictureOwnSize();
    if (!document.strokes().isEmpty()) layers.programData = LogFiles(StrokesAsLog(document.strokes()), problem);
    return layers;
}

PictureSaver::Layers LayersToSave(const PaintingDocument& document, const QByteArray& format, QString* problem) {
    if (format == "ora") return LayersOf(document, problem);
    PictureSaver::Layers layers;
    if (PictureSaver::bitsWritten(format, PictureFile::of(document.pictureFile())) == 16 && !document.glows().isEmpty())
        layers.glowLayer = document.glows();  // its tiles shared, read as the save writes
    return layers;
}

bool Restore(PaintingDocument& document, const LoadedPicture& loaded, QString* problem) {
    QList<GlowStroke> strokes;
    PaintingLog log;
    if (ReadLog(loaded.programData, log)) {
        // painted again on the picture alone; kept only where that gives the very layer the file holds
        PaintingDocument painted;
        painted.setKeepsLog(false);
        painted.setRecordsHistory(false);
        painted.setPicture(loaded.layerPicture, QString());
        painting_replay::Apply(log, painted);
        const QImage glows = painted.glowsImage();
        if (!glows.isNull() && glows == loaded.layerGlows.convertToFormat(glows.format()))
            strokes = painted.strokes();
    }
    return document.setGlows(loaded.layerGlows, strokes, problem);
}

}  // namespace layered_picture

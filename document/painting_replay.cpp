#include "painting_replay.h"

#include <algorithm>

namespace painting_replay {

bool Apply(const PaintingLog& log, PaintingDocument& document, QDeadlineTimer deadline) {
    using Op = PaintingLog::Entry::Op;
    const QList<PaintingLog::Entry>& entries = log.entries();
    // How far back the undos can reach: never further than the steps undone and not redone at once,
    // counted as if no edit in between cleared them (an edit that changes nothing does not).
    qsizetype lastUndoOrRedo = -1;
    int undone = 0, reach = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].op == Op::Undo) reach = std::max(reach, ++undone);
        if (entries[i].op == Op::Redo) undone = std::max(0, undone - 1);
        if (entries[i].op == Op::Undo || entries[i].op == Op::Redo) lastUndoOrRedo = i;
    }
    document.setHistoryStepLimit(reach);
    QString mask;  // the hash of the mask the document holds
    document.setRecordsHistory(lastUndoOrRedo >= 0);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (deadline.hasExpired()) {
            document.endEdit();
            return false;
        }
        const PaintingLog::Entry& e = entries[i];
        switch (e.op) {
            case Op::Begin:
                document.setRecordsHistory(i < lastUndoOrRedo);
                document.beginEdit();
                break;
            case Op::End:
                document.endEdit();
                break;
            case Op::Refresh:
                document.refresh();
                break;
            case Op::Undo:
                document.undo();
                break;
            case Op::Redo:
                document.redo();
                break;
            case Op::Stamp:
            case Op::Restyle:
                if (e.masked && e.mask != mask) {
                    document.setMask(log.masks().value(e.mask), e.mask);
                    mask = e.mask;
                }
                if (e.op == Op::Stamp)
                    document.stamp(GlowSettings{e.masked, e.red, e.green, e.blue, e.radius, e.steps},
                                   float(e.x), float(e.y));
                else
                    document.restyleStroke(e.stroke,
                                           GlowSettings{e.masked, e.red, e.green, e.blue, e.radius, e.steps});
                break;
            case Op::Delete:
                document.deleteStroke(e.stroke);
                break;
            case Op::Move:
                document.moveStroke(e.stroke, e.dx, e.dy);
                break;
            case Op::Hide:
            case Op::Show:
                document.setStrokeVisible(e.stroke, e.op == Op::Show);
                break;
        }
    }
    document.endEdit();
    return true;
}

QImage Replay(const PaintingLog& log, QImage picture, QString* problem, QDeadlineTimer deadline) {
    PaintingDocument document;
    document.setKeepsLog(false);
    document.setBoxed(false);  // no box, no margin: a thin picture costs its own pixels
    const QList<PaintingLog::Entry>& entries = log.entries();
    // the picture is kept apart where the log takes its painting away or paints a stroke again
    using Op = PaintingLog::Entry::Op;
    document.setKeepsPicture(std::any_of(entries.begin(), entries.end(), [](const PaintingLog::Entry& e) {
        return e.op == Op::Refresh || e.op == Op::Delete || e.op == Op::Move || e.op == Op::Restyle ||
               e.op == Op::Hide || e.op == Op::Show;
    }));
    if (document.setPicture(std::move(picture), QString(), {}, problem) ==
        PaintingDocument::Change::Refused)
        return {};
    if (!Apply(log, document, deadline)) return {};
    return document.ownSize();
}

}  // namespace painting_replay

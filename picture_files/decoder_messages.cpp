/*
 * Diverts Qt's messages through one process-wide handler, installed by the first scope made and
 * left in place, into a per-thread chain of scopes. On a thread with no live scope, messages go on
 * to the earlier handler.
 */
#include "decoder_messages.h"

#include <mutex>
#include <utility>

namespace {

thread_local DecoderMessages* innermost = nullptr;
QtMessageHandler previous = nullptr;  // Qt's own, unless the program had installed one
bool passedOn = false;                // the user asked for Qt's messages

}  // namespace

DecoderMessages::DecoderMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        passedOn = !qEnvironmentVariableIsEmpty("QT_LOGGING_RULES");
        previous = qInstallMessageHandler(&DecoderMessages::handle);
    });
    m_outer = innermost;
    innermost = this;
}

// Scopes must end in reverse order of construction, on the thread that made them, or innermost
// would point at the wrong scope.
DecoderMessages::~DecoderMessages() { innermost = m_outer; }

QStringList DecoderMessages::take() { return std::exchange(m_said, {}); }

void DecoderMessages::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt aborts after a fatal message, so a kept one could never be taken; it goes straight on.
    if (innermost && type != QtFatalMsg) {
        const QLatin1String category(context.category ? context.category : "default");
        const QString said =
            category == QLatin1String("default") ? message : QStringLiteral("%1: %2").arg(category, message);
        QStringList& kept = innermost->m_said;
        // A ninth distinct message is dropped from the list; after take() a repeated one counts as
        // new.
        if (kept.size() < kMaxKept && !kept.contains(said)) kept << said;
        if (!passedOn) return;
    }
    if (previous) previous(type, context, message);
}

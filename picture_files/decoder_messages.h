#pragma once

#include <QStringList>
#include <QtGlobal>

// What Qt and its image plugins say on this thread while one of these lives (a warning about damaged
// data, a colour profile they cannot parse): kept here, for the program's own report, instead of going
// to standard error. The user who asks for Qt's messages (QT_LOGGING_RULES set) still gets them there
// as well. Scopes nest: the innermost keeps what is said.
class DecoderMessages {
public:
    DecoderMessages();
    ~DecoderMessages();
    DecoderMessages(const DecoderMessages&) = delete;
    DecoderMessages& operator=(const DecoderMessages&) = delete;

    // What was said so far, each message once, the first kMaxKept of them; the scope is emptied.
    QStringList take();

    static constexpr int kMaxKept = 8;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList m_said;
    DecoderMessages* m_outer = nullptr;
};

#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>

// What every fuzz target sets up once: the application object the image plugins are found through, and
// silence from the decoders, whose complaints about broken input would drown the fuzzer's own output
// (and which nothing here depends on).
inline void StartQuietApplication(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

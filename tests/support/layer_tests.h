#pragma once

// What each layer's tests share: a folder of their own for files, and one test program for the whole
// layer, which runs every test class registered with TAVIK_TEST_CLASS.

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

struct TestFolder {
    std::unique_ptr<QTemporaryDir> folder;
    void makeFolder() {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }
    void removeFolder() { folder.reset(); }
    QString folderFile(const QString& name) const { return folder->path() + "/" + name; }
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile f(folderFile(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

std::vector<std::function<QObject*()>>& TestClasses();

#define TAVIK_TEST_CLASS(Class) \
    static const bool registered##Class = (TestClasses().push_back([] { return new Class; }), true);

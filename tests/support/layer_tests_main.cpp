// Runs every test class of one layer's test program, with no window system at all.
#include <QCoreApplication>
#include <QTest>
#include <memory>

#include "layer_tests.h"

std::vector<std::function<QObject*()>>& TestClasses() {
    static std::vector<std::function<QObject*()>> classes;
    return classes;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (const auto& make : TestClasses()) {
        const std::unique_ptr<QObject> tests(make());
        failed += QTest::qExec(tests.get(), argc, argv) != 0;
    }
    return failed;
}

#pragma once
// CVT_TEST_MAIN(TestClass): the main of one test executable. The private environment is made
// before the application object, and every test runs offscreen unless the caller chose a platform.

#include "TestEnv.h"

#include <QApplication>
#include <QtTest>

#define CVT_TEST_MAIN(TestObject)                                            \
    int main(int argc, char** argv) {                                        \
        TestSupport::IsolateEnvironment();                                   \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                         \
        QApplication app(argc, argv);                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                             \
        TestObject tc;                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        return QTest::qExec(&tc, argc, argv);                                \
    }

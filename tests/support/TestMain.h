#pragma once
// CVT_TEST_MAIN(TestClass): the main of one test executable. The private environment is made
// before the application object, and every test runs offscreen unless the caller chose a platform.

#include "TestEnv.h"

#include <QApplication>
#include <QtTest>

// A wait for an event ends as soon as its condition holds; its limit only has to be far beyond what
// a sanitizer build on a loaded machine takes, not the 5 seconds Qt gives it.
namespace TestSupport {
inline constexpr int kEventWaitMs = 60000;
}  // namespace TestSupport
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, TestSupport::kEventWaitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, TestSupport::kEventWaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, TestSupport::kEventWaitMs)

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

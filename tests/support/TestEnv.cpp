/*
 * Gives the test process a folder tree of its own and points HOME, the XDG data, config and cache
 * folders and TMPDIR into it. IsolateEnvironment has to run before code reads those variables, and
 * TestRoot is empty until it has.
 */
#include "TestEnv.h"

#include <QApplication>
#include <QByteArray>
#include <QPalette>
#include <QStyle>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace TestSupport {

namespace {
QString gRoot;

void RemoveRoot() {
    // Any non-empty CVT_KEEP_TEST_HOME leaves the tree in place for inspection after the run.
    if (!gRoot.isEmpty() && qgetenv("CVT_KEEP_TEST_HOME").isEmpty()) QDir(gRoot).removeRecursively();
}
}  // namespace

QString IsolateEnvironment() {
    // Later calls return the same root; without this a second one would nest a new tree, as TMPDIR
    // already points into the first.
    if (!gRoot.isEmpty()) return gRoot;
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty()) base = "/tmp";
    QByteArray tmpl = base + "/cvt-test-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl then holds the real path.
    if (!::mkdtemp(tmpl.data())) ::abort();
    gRoot = QFile::decodeName(tmpl);
    const auto make = [](const QString& sub) {
        const QString p = gRoot + QLatin1Char('/') + sub;
        QDir().mkpath(p);
        return QFile::encodeName(p);
    };
    ::setenv("HOME", make(QStringLiteral("home")).constData(), 1);
    ::setenv("XDG_DATA_HOME", make(QStringLiteral("home/.local/share")).constData(), 1);
    ::setenv("XDG_CONFIG_HOME", make(QStringLiteral("home/.config")).constData(), 1);
    ::setenv("XDG_CACHE_HOME", make(QStringLiteral("home/.cache")).constData(), 1);
    ::setenv("TMPDIR", make(QStringLiteral("tmp")).constData(), 1);
    std::atexit(RemoveRoot);
    return gRoot;
}

QString TestRoot() {
    return gRoot;
}

QString SourceDir() {
    return QString::fromLocal8Bit(qgetenv("CVT_SOURCE_DIR"));
}

void UseDarkPalette(bool dark) {
    // Starting from the style's own palette lets a call with false undo an earlier dark one.
    QPalette p = QApplication::style()->standardPalette();
    if (dark) {
        p.setColor(QPalette::Window, QColor(30, 30, 30));
        p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    }
    QApplication::setPalette(p);
}

}  // namespace TestSupport

// Signs an app as the application does, in a process of its own, so that a test can kill it in the
// middle of a run. Home, tools, keychain and profiles are those of the test's environment; what the
// run would show goes to standard error.
//   cvt_signinghost APP TEAM

#include "shell/Prefs.h"
#include "signing/AppSigning.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    Prefs::Load();
    AppSigning::SetMessageHandler([](const QString& message, const QString& explanation) {
        std::fprintf(stderr, "%s | %s\n", qPrintable(message), qPrintable(explanation));
    });
    return AppSigning::Sign(QFileInfo(QString::fromLocal8Bit(argv[1])), QFileInfo(), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}

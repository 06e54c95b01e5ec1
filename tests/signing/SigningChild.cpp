// A process of its own for the signing tests that need one: a run as another user (whom file modes
// bind, where the tests run as root), a run that a test kills in its middle, or a fresh process for
// the start-up sweep. It takes its environment (HOME, XDG folders, TMPDIR, the tools) from its parent.
//   cvt_signing_child sign APP [ENTITLEMENTS]   one run for the team K9XZ4TQW2R: each message shown
//                                               as a line "message: ...", then "result: true|false";
//                                               with CVT_KILL_AT=STEP the process kills itself as that
//                                               step of placing the results begins
//   cvt_signing_child tempdir                   prints the private temporary folder
//   cvt_signing_child sweep                     removes what runs of earlier processes left

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "shell/Prefs.h"
#include "signing/AppSigning.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

namespace {

void Print(const QString& line) {
    QString text = line;
    std::fputs((text.replace(QLatin1Char('\n'), QLatin1String("\\n")) + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.value(0);
    try {
        if (command == QLatin1String("sign") && args.size() >= 2) {
            // The profiles' folder follows a setting.
            Prefs::Load();
            AppSigning::SetMessageHandler([](const QString& message, const QString& explanation) {
                Print(QStringLiteral("message: ") + (explanation.isEmpty() ? message : message + QStringLiteral(" | ") + explanation));
            });
            if (const QString step = qEnvironmentVariable("CVT_KILL_AT"); !step.isEmpty())
                AppSigning::SetPlacementObserver([step](const QString& now) {
                    if (now == step) ::raise(SIGKILL);
                });
            const QFileInfo entitlements = args.size() > 2 ? QFileInfo(args[2]) : QFileInfo();
            const bool ok = AppSigning::Sign(QFileInfo(args[1]), entitlements, QStringLiteral("K9XZ4TQW2R"));
            Print(ok ? QStringLiteral("result: true") : QStringLiteral("result: false"));
            return 0;
        }
        if (command == QLatin1String("tempdir")) {
            Print(Core::PrivateTempDir());
            return 0;
        }
        if (command == QLatin1String("sweep")) {
            AppSigning::RemoveLeftovers();
            return 0;
        }
    } catch (const RuntimeException& e) {
        Print(QStringLiteral("exception: ") + e.Message());
        return 1;
    }
    Print(QStringLiteral("usage: cvt_signing_child sign APP [ENTITLEMENTS] | tempdir | sweep"));
    return 2;
}

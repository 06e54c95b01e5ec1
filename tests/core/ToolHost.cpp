// Stands in for the application in the tool runner's tests: runs the tool named on its command line
// through the runner and waits for it, so that a test can kill this process while the tool runs.
//   cvt_toolhost PROGRAM [ARGUMENTS...]

#include "core/ToolRunner.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    QStringList arguments;
    for (int i = 2; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return Core::RunTool(QString::fromLocal8Bit(argv[1]), arguments).exitStatus;
}

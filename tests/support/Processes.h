#pragma once
// Looking at processes that a test's tools started: the numbers a tool double wrote to a file, and
// whether a process still runs (a zombie that nobody has reaped yet does not).

#include <QFile>
#include <QList>
#include <QString>
#include <QTest>

#include <algorithm>

#include <csignal>
#include <sys/types.h>

namespace TestSupport {

// The process numbers in the file, one a line; empty while it does not exist.
inline QList<pid_t> ReadPids(const QString& path) {
    QList<pid_t> pids;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return pids;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const int pid = line.trimmed().toInt(); pid > 0) pids << pid_t(pid);
    return pids;
}

inline bool ProcessRuns(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    // "pid (name) state ...": the name may hold blanks and parentheses; the state follows the last ")".
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

// Waits until none of the processes runs, then kills any that still does: true when none had to be.
inline bool AllEnd(const QList<pid_t>& pids) {
    const auto noneRuns = [&pids] { return std::none_of(pids.cbegin(), pids.cend(), ProcessRuns); };
    const bool ended = QTest::qWaitFor(noneRuns, 60000);
    for (const pid_t pid : pids)
        if (ProcessRuns(pid)) ::kill(pid, SIGKILL);
    return ended;
}

}  // namespace TestSupport

#include "FuzzSupport.h"

#include "TestEnv.h"
#include "objc/Runtime.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

QList<QByteArray> Parts(const QByteArray& input, int count) {
    QList<QByteArray> parts;
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        if (from > input.size()) {
            parts.append(QByteArray());
            continue;
        }
        const qsizetype nul = i + 1 < count ? input.indexOf('\0', from) : -1;
        const qsizetype end = nul < 0 ? input.size() : nul;
        parts.append(input.mid(from, end - from));
        from = nul < 0 ? input.size() + 1 : nul + 1;
    }
    return parts;
}

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "Property does not hold: %s\n", what);
    std::abort();
}

}  // namespace Fuzz

// libFuzzer calls this once before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    TestSupport::IsolateEnvironment();
    static QCoreApplication app(*argc, *argv);
    return 0;
}

// One input is one event of the application: the loop, which the targets never run, would drain the
// autorelease pool and carry out the deferred deletes after it. Without this every borrowed object of
// every input would stay until the process ends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int answer = Fuzz::TestOneInput(data, size);
    objc::DrainEventPool();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return answer;
}

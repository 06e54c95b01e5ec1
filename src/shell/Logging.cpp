#include "Logging.h"

#include "core/Paths.h"

#include <QFile>

#include <memory>

namespace Logging {

namespace {
std::unique_ptr<QFile> stream;
}

void Init() {
    stream.reset();
    try {
        const QString dir = Core::AppDataDir();
        if (dir.isEmpty()) return;
        auto file = std::make_unique<QFile>(dir + QStringLiteral("/log.txt"));
        const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate, privateMode)) return;
        // An older file keeps its mode on open; the log may hold paths and names, so it stays private.
        file->setPermissions(privateMode);
        stream = std::move(file);
    } catch (...) {
        stream.reset();
    }
}

void WriteLine(const QString& line) {
    if (!stream) return;
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    // Flushed at once so that the lines before a crash are on disk.
    if (stream->write(bytes) != bytes.size() || !stream->flush()) stream.reset();
}

bool Enabled() {
    return stream != nullptr;
}

}  // namespace Logging

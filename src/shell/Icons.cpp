/*
 * Loads pictures from the Resources folder. GetIcon picks the light or dark bitmaps by the
 * application's palette and keeps the resulting icon in a cache, while ApplicationIcon reads the
 * icon container and lets ReadIcns choose a picture from it.
 */
#include "Icons.h"

#include "core/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QPixmap>

#include <algorithm>

namespace Icons {

namespace {
QHash<QString, QIcon> mIconCache;
}

QImage ReadIcns(const QByteArray& data) {
    // Does no bounds check: the caller makes sure that four bytes exist at the offset.
    const auto be32 = [&data](qsizetype at) {
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    };
    if (data.size() < 8 || !data.startsWith("icns")) return {};
    // The smaller of the stated and the real size, so a truncated file is not read past its end.
    const qsizetype end = std::min<qsizetype>(data.size(), be32(4));
    QImage best;
    for (qsizetype at = 8; at + 8 <= end;) {
        const quint32 length = be32(at + 4);
        // The length counts the entry's own 8-byte header. Less than 8 would make the payload size
        // negative, and 0 would also keep the loop in place. An entry of length 100 at offset 8
        // has 92 payload bytes, and the next starts at 108.
        if (length < 8 || length > quint32(end - at)) break;
        const QByteArray entry = data.mid(at + 8, length - 8);
        if (entry.startsWith("\x89PNG")) {
            QImage image;
            // A null image has width 0, so the first readable picture is taken; of equal widths
            // the earlier one stays.
            if (image.loadFromData(entry, "PNG") && image.width() > best.width()) best = image;
        }
        at += length;
    }
    return best;
}

QImage ApplicationIcon() {
    QFile file(Core::ResourcesDir() + QStringLiteral("/App.icns"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The bundle's own resource; a few MB at most.
    return ReadIcns(file.read(16 * 1024 * 1024));
}

bool IsDarkPalette(const QPalette& palette) {
    // Qt 6.4 has no colour-scheme query; a dark window background is what the user sees as dark mode.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool IsDarkMode() {
    return IsDarkPalette(QGuiApplication::palette());
}

QIcon GetIcon(const QString& name) {
    const QStringList suffixes = IsDarkMode() ? QStringList{QStringLiteral("_dark"), QString()} : QStringList{QString()};
    // The key names the appearance asked for, not the file found. In dark mode "team" is cached as
    // "team_dark" even when only team.png exists, so the fallback is not searched again.
    const QString key = name + suffixes.first();
    if (const auto it = mIconCache.constFind(key); it != mIconCache.constEnd()) return *it;

    const QString base = Core::ResourcesDir() + QLatin1Char('/') + name;
    for (const QString& suffix : suffixes) {
        const QString file1x = base + suffix + QStringLiteral(".png");
        // The 1x file decides whether a variant exists; an @2x file alone is not used.
        if (!QFileInfo::exists(file1x)) continue;
        QIcon icon;
        for (const int scale : {1, 2}) {
            const QString file = scale == 1 ? file1x : base + suffix + QStringLiteral("@2x.png");
            QPixmap bitmap;
            if (!QFileInfo::exists(file) || !bitmap.load(file)) continue;
            // At a ratio of 2 a bitmap of 32 pixels counts as 16 wide, so both scales take the
            // same room on screen.
            bitmap.setDevicePixelRatio(scale);
            icon.addPixmap(bitmap);
        }
        // A variant whose bitmaps are all unreadable counts as missing: the next one is tried.
        if (icon.isNull()) continue;
        mIconCache.insert(key, icon);
        return icon;
    }
    return {};
}

}  // namespace Icons

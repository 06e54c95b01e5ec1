#include "Icons.h"

#include "core/Paths.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QPixmap>

namespace Icons {

namespace {
QHash<QString, QIcon> mIconCache;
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
    const QString key = name + suffixes.first();
    if (const auto it = mIconCache.constFind(key); it != mIconCache.constEnd()) return *it;

    const QString base = Core::ResourcesDir() + QLatin1Char('/') + name;
    for (const QString& suffix : suffixes) {
        const QString file1x = base + suffix + QStringLiteral(".png");
        if (!QFileInfo::exists(file1x)) continue;
        QIcon icon;
        for (const int scale : {1, 2}) {
            const QString file = scale == 1 ? file1x : base + suffix + QStringLiteral("@2x.png");
            QPixmap bitmap;
            if (!QFileInfo::exists(file) || !bitmap.load(file)) continue;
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

// NSBundle: an application bundle and its Info.plist, in the macOS layout (Contents/Info.plist) or
// the iOS layout (Info.plist at the top).

#include "platform/standin/Standins.h"

#include "core/FileInput.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace objc::standin {

namespace {
// Opens a folder as a bundle, reads its property list once and answers path and key questions from
// that stored copy. OpenBundle is the way in for the three class methods: it picks the layout, and
// ResourceFolder and executablePath later build their paths from that choice. The dictionary it
// stores is never nil, since an unreadable list is replaced by an empty one. The main bundle is
// opened on first use and kept for the life of the process.
struct BundleObject : objc_object {
    QString path;
    bool macLayout = false;
    id info = nullptr;  // retained dictionary
    ~BundleObject() override { release(info); }
};

// Drops trailing slashes but keeps a lone "/": "/Apps/X.app//" becomes "/Apps/X.app". Later code
// can then append "/Contents" and the like without doubling the slash.
QString Clean(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// Answers nil if the file cannot be read within the size cap or if its top level is not a
// dictionary; callers may therefore treat a result as a DictionaryObject.
id ReadInfo(const QString& file) {
    QByteArray bytes;
    if (!Core::ReadRegularFile(file, Core::kPropertyListFileCap, bytes)) return nullptr;
    id plist = PropertyListFromData(bytes, 0, nullptr, nullptr);
    return dynamic_cast<DictionaryObject*>(plist) ? plist : nullptr;
}

// A folder is a bundle when it holds an Info.plist in one of the two layouts; nil otherwise.
id OpenBundle(Class cls, const QString& rawPath, bool evenWithoutInfo) {
    const QString path = Clean(rawPath);
    if (path.isEmpty() || !QFileInfo(path).isDir()) return nullptr;
    const QString macInfo = path + QStringLiteral("/Contents/Info.plist");
    const QString iosInfo = path + QStringLiteral("/Info.plist");
    // If both layouts are present, the macOS one wins.
    const bool mac = QFileInfo(macInfo).isFile();
    // evenWithoutInfo is set only for the main bundle, so a plain folder can serve there; it then
    // counts as the flat layout.
    if (!mac && !QFileInfo(iosInfo).isFile() && !evenWithoutInfo) return nullptr;
    id b = class_createInstance(cls);
    auto& s = ivars<BundleObject>(b);
    s.path = path;
    s.macLayout = mac;
    s.info = retain(ReadInfo(mac ? macInfo : iosInfo));
    // Keeps infoDictionary from answering nil when the list is missing or damaged. The new object
    // already carries the reference that the destructor releases, so it is not retained again.
    if (!s.info) s.info = class_createInstance(NSClassFromString("NSDictionary"));
    return autorelease(b);
}

// Answers the stored object itself, of whatever type the list holds; callers that need a string
// check it or convert it.
id InfoValue(id self, const QString& key) {
    return ivars<BundleObject>(self).info ? ivars<DictionaryObject>(ivars<BundleObject>(self).info).Find(String(key))
                                          : nullptr;
}

// "/Apps/X.app" gives "/Apps/X.app/Contents/Resources" in the macOS layout and "/Apps/X.app"
// itself in the flat one.
QString ResourceFolder(id self) {
    const auto& s = ivars<BundleObject>(self);
    return s.macLayout ? s.path + QStringLiteral("/Contents/Resources") : s.path;
}
}  // namespace

void RegisterNSBundle() {
    Class cls = DefineClass<BundleObject>("NSBundle", "NSObject");
    AddClassMethod<id(id)>(cls, "bundleWithURL:", [](id self, id url) {
        return OpenBundle(static_cast<Class>(self), LocalPath(url), false);
    });
    AddClassMethod<id(id)>(cls, "bundleWithPath:", [](id self, id path) {
        return OpenBundle(static_cast<Class>(self), Text(path), false);
    });
    AddClassMethod<id()>(cls, "mainBundle", [](id self) {
        static id main = nullptr;
        // Only a success is remembered: if the folder could not be opened, the next call tries
        // again.
        if (!main) {
            // Outside a bundle (a test program) the executable's folder stands in.
            QString dir = Core::BundleDir();
            // Qt can tell the executable's folder only once the application object exists, hence
            // the check.
            if (dir.isEmpty() && QCoreApplication::instance()) dir = QCoreApplication::applicationDirPath();
            main = OpenBundle(static_cast<Class>(self), dir, true);
            if (main) {
                // OpenBundle answers an autoreleased object, which would not outlast the pool
                // without this.
                retain(main);
                main->immortal = true;
            }
        }
        return main;
    });
    AddMethod<id()>(cls, "bundleURL", [](id self) { return DirectoryUrl(ivars<BundleObject>(self).path); });
    AddMethod<id()>(cls, "bundlePath", [](id self) { return String(ivars<BundleObject>(self).path); });
    AddMethod<id()>(cls, "resourcePath", [](id self) { return String(ResourceFolder(self)); });
    AddMethod<id()>(cls, "infoDictionary", [](id self) { return ivars<BundleObject>(self).info; });
    AddMethod<id(id)>(cls, "objectForInfoDictionaryKey:", [](id self, id key) { return InfoValue(self, Text(key)); });
    AddMethod<id()>(cls, "bundleIdentifier", [](id self) -> id {
        id v = InfoValue(self, QStringLiteral("CFBundleIdentifier"));
        // A value of another type, such as a number, counts as no identifier.
        return IsString(v) ? v : nullptr;
    });
    AddMethod<id()>(cls, "executablePath", [](id self) -> id {
        const QString exe = Text(InfoValue(self, QStringLiteral("CFBundleExecutable")));
        // Without a name the path would point at the folder itself. A path that is answered is
        // built from the name alone, with no check that the file exists.
        if (exe.isEmpty()) return nullptr;
        const auto& s = ivars<BundleObject>(self);
        return String(s.macLayout ? s.path + QStringLiteral("/Contents/MacOS/") + exe : s.path + QLatin1Char('/') + exe);
    });
    AddMethod<id(id, id)>(cls, "pathForResource:ofType:", [](id self, id name, id type) -> id {
        QString file = Text(name);
        // "icon" with type "png" looks for "icon.png"; an empty type leaves the name as it is.
        if (!Text(type).isEmpty()) file += QLatin1Char('.') + Text(type);
        // A slash is refused, so the lookup stays directly in the resource folder and does not
        // enter subfolders.
        if (file.isEmpty() || file.contains(QLatin1Char('/'))) return nullptr;
        const QString path = ResourceFolder(self) + QLatin1Char('/') + file;
        return QFileInfo::exists(path) ? String(path) : nullptr;
    });
}

}  // namespace objc::standin

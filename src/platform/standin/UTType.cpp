// UTType: a small table of the content types the program filters on, from the type identifier to
// its file name extensions. One object per type for the life of the process.

#include "platform/standin/AppKitStandins.h"
#include "platform/standin/Standins.h"

#include <map>

namespace objc::standin {

namespace {

// Looks up content types by identifier or by file name extension and hands out one shared object
// for each, so repeated lookups of a type give the same pointer. The class methods go through
// KnownType or TypeForExtension, and both end in TypeObject, which creates the object on the first
// request and caches it. RegisterUTType has to run before any lookup, because TypeObject finds the
// class by its name.
struct TypeRow {
    const char* identifier;
    const char* extensions;  // space-separated; empty: any file (or any folder for a bundle)
    bool isBundle;
    bool isDirectory;
};

// Row order matters: TypeForExtension takes the first row that lists the extension, so "app" gives
// com.apple.application and not com.apple.application-bundle. Within a row the first extension is
// the preferred one, "txt" for plain text.
const TypeRow kTypes[] = {
    {"public.item", "", false, false},
    {"public.data", "", false, false},
    {"public.content", "", false, false},
    {"public.directory", "", false, true},
    {"public.folder", "", false, true},
    {"com.apple.bundle", "", true, true},
    {"com.apple.package", "", true, true},
    {"com.apple.application", "app", true, true},
    {"com.apple.application-bundle", "app", true, true},
    {"com.apple.property-list", "plist", false, false},
    {"public.xml", "xml", false, false},
    {"public.json", "json", false, false},
    {"public.plain-text", "txt text", false, false},
    {"public.x509-certificate", "cer crt der", false, false},
};

// Keys are case-sensitive, so callers pass one spelling per type: the table's own, or a lower-case
// "dyn." name.
std::map<QString, id>& Cache() {
    static std::map<QString, id> cache;
    return cache;
}

// On a cache hit the other arguments are ignored; the first call for an identifier fixes its
// properties.
id TypeObject(const QString& identifier, const QStringList& extensions, bool isBundle, bool isDirectory) {
    auto& cache = Cache();
    if (auto it = cache.find(identifier); it != cache.end())
        return it->second;
    id type = class_createInstance(NSClassFromString("UTType"));
    // The cache holds this bare pointer for good, so a caller's release must not free the object.
    type->immortal = true;
    auto& t = ivars<ContentTypeObject>(type);
    t.identifier = identifier;
    t.extensions = extensions;
    t.isBundle = isBundle;
    t.isDirectory = isDirectory;
    cache.emplace(identifier, type);
    return type;
}

// Matches without regard to case but passes on the table's spelling, so "Public.JSON" and
// "public.json" share one object. Only the table is searched: a "dyn." identifier gives nullptr.
id KnownType(const QString& identifier) {
    for (const TypeRow& row : kTypes)
        if (identifier.compare(QLatin1String(row.identifier), Qt::CaseInsensitive) == 0)
            return TypeObject(QLatin1String(row.identifier),
                              QString::fromLatin1(row.extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts),
                              row.isBundle, row.isDirectory);
    return nullptr;
}

id TypeForExtension(QString extension) {
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    // Without this check an empty extension would match public.item, since splitting its empty
    // list below yields one empty string.
    if (extension.isEmpty())
        return nullptr;
    for (const TypeRow& row : kTypes)
        if (QString::fromLatin1(row.extensions).split(QLatin1Char(' ')).contains(extension, Qt::CaseInsensitive))
            return KnownType(QLatin1String(row.identifier));
    // A type the table does not name is made for the extension, as the platform's dynamic types are.
    return TypeObject(QStringLiteral("dyn.") + extension.toLower(), {extension}, false, false);
}

}  // namespace

void RegisterUTType() {
    Class cls = DefineClass<ContentTypeObject>("UTType", "NSObject");
    // All three identifier selectors only look up the table; declaring an exported or imported
    // type creates nothing.
    auto byIdentifier = [](id, id identifier) { return KnownType(Text(identifier)); };
    AddClassMethod<id(id)>(cls, "typeWithIdentifier:", byIdentifier);
    AddClassMethod<id(id)>(cls, "exportedTypeWithIdentifier:", byIdentifier);
    AddClassMethod<id(id)>(cls, "importedTypeWithIdentifier:", byIdentifier);
    AddClassMethod<id(id)>(cls, "typeWithFilenameExtension:", [](id, id ext) { return TypeForExtension(Text(ext)); });
    AddMethod<id()>(cls, "identifier", [](id self) { return String(ivars<ContentTypeObject>(self).identifier); });
    AddMethod<id()>(cls, "preferredFilenameExtension", [](id self) {
        const QStringList& ext = ivars<ContentTypeObject>(self).extensions;
        // Types without extensions, such as public.folder, answer nullptr rather than an empty
        // string.
        return ext.isEmpty() ? id(nullptr) : String(ext.first());
    });
}

}  // namespace objc::standin

// NSError: a domain, a code and a user-information dictionary, with the Cocoa domain's texts.

#include "platform/standin/Standins.h"

#include <QFileInfo>

#include <cerrno>

namespace objc::standin {

// Builds error objects and the sentences they show to the user. A failed file operation comes in
// through FileError: CodeFor maps its errno to a Cocoa code, FileText words it for the operation,
// and CocoaErrorWithText stores both, with the path in the user information. Errors made from a
// bare domain and code carry no text, and Description works one out when it is asked for.
ErrorObject::~ErrorObject() {
    release(userInfo);
}

namespace {
// Quoted name of a path's last component, as the platform's messages name files.
QString Quoted(const QString& path) {
    // "/Docs/a.txt" and "/Docs/a.txt/" both give a.txt in curly quotes. For "/" nothing follows
    // the last slash, so the path itself is quoted.
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const QString name = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    return QStringLiteral("\u201C%1\u201D").arg(name.isEmpty() ? p : name);
}

// Trailing slashes go first, because QFileInfo takes "/a/b/" to lie in "/a/b"; stripped, it gives
// "/a" as wanted.
QString ParentOf(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return QFileInfo(p).path();
}

// The general text of a Cocoa error code, with the file's name when one is known.
QString CocoaText(NSInteger code, const QString& path) {
    const bool named = !path.isEmpty();
    // Most sentences begin with this, so they read well with a name or without: "The file"
    // followed by the quoted name, or just "The file".
    const QString f = named ? QStringLiteral("The file ") + Quoted(path) : QStringLiteral("The file");
    switch (code) {
    case kFileNoSuchFile: return f + QStringLiteral(" doesn\u2019t exist.");
    case kFileLocking: return f + QStringLiteral(" couldn\u2019t be locked.");
    case kFileReadUnknown: return f + QStringLiteral(" couldn\u2019t be opened.");
    case kFileReadNoPermission:
        return f + QStringLiteral(" couldn\u2019t be opened because you don\u2019t have permission to view it.");
    case kFileReadInvalidFileName: return f + QStringLiteral(" couldn\u2019t be opened because the file name is invalid.");
    case kFileReadNoSuchFile: return f + QStringLiteral(" couldn\u2019t be opened because there is no such file.");
    case kFileWriteUnknown: return f + QStringLiteral(" couldn\u2019t be saved.");
    case kFileWriteNoPermission:
        return named ? QStringLiteral("You don\u2019t have permission to save the file %1.").arg(Quoted(path))
                     : QStringLiteral("You don\u2019t have permission to save the file.");
    case kFileWriteInvalidFileName: return f + QStringLiteral(" couldn\u2019t be saved because the file name is invalid.");
    case kFileWriteFileExists:
        return f + QStringLiteral(" couldn\u2019t be saved because a file with the same name already exists.");
    case kFileWriteOutOfSpace:
        return f + QStringLiteral(" couldn\u2019t be saved because there isn\u2019t enough space.");
    case kFileWriteVolumeReadOnly: return f + QStringLiteral(" couldn\u2019t be saved because the volume is read only.");
    case kFeatureUnsupported: return QStringLiteral("The requested operation couldn\u2019t be completed because the feature is not supported.");
    case kPropertyListReadCorrupt:
    case kPropertyListReadUnknownVersion:
        return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
    case kPropertyListWriteInvalid:
        return QStringLiteral("The data couldn\u2019t be written because it isn\u2019t in the correct format.");
    // Empty means that the code has no text here, and Description then falls back to the general
    // sentence.
    default: return QString();
    }
}

// Empty for a missing dictionary, a missing key and a value that is no string alike, so callers
// need to test only for empty.
QString UserInfoText(id self, const char* key) {
    auto* d = dynamic_cast<DictionaryObject*>(ivars<ErrorObject>(self).userInfo);
    if (!d) return QString();
    id k = String(QString::fromLatin1(key));
    return IsString(d->Find(k)) ? Text(d->Find(k)) : QString();
}

// Unlike UserInfoText it hands out the stored object unconverted and of any type, which the
// recovery options need.
id UserInfoObject(id self, const char* key) {
    auto* d = dynamic_cast<DictionaryObject*>(ivars<ErrorObject>(self).userInfo);
    return d ? d->Find(String(QString::fromLatin1(key))) : nullptr;
}

// The first text found wins: the caller's own from the user information, the one stored by
// CocoaErrorWithText, then the text of the Cocoa code. A domain "Net" with code 5 and no text ends
// as "The operation couldn’t be completed. (Net error 5.)".
QString Description(id self) {
    const auto& e = ivars<ErrorObject>(self);
    QString text = UserInfoText(self, kLocalizedDescriptionKey);
    if (!text.isEmpty()) return text;
    if (!e.description.isEmpty()) return e.description;
    if (e.domain == QLatin1String(kCocoaErrorDomain)) {
        // The path that CocoaErrorWithText puts in the user information comes back here to name
        // the file; a caller may supply the same key.
        text = CocoaText(e.code, UserInfoText(self, "NSFilePath"));
        if (!text.isEmpty()) return text;
    }
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(e.domain).arg(e.code);
}

// The result carries the reference from its creation, so callers autorelease it. The user
// information is retained, and the caller keeps its own reference.
id MakeError(const QString& domain, NSInteger code, id userInfo) {
    id e = class_createInstance(NSClassFromString("NSError"));
    auto& s = ivars<ErrorObject>(e);
    s.domain = domain;
    s.hasDomain = true;
    s.code = code;
    s.userInfo = retain(userInfo);
    return e;
}

// Only Read counts as reading, so the same errno can give different codes: EACCES is a read
// permission error for Read but a write permission error for Copy. Errno values that are not
// listed become the general read or write failure.
NSInteger CodeFor(FileOperation op, int errnum) {
    const bool reading = op == FileOperation::Read;
    switch (errnum) {
    case ENOENT:
    // Copy joins Read here because a missing item is taken to be the source that could not be
    // read; the other operations get the plain "no such file" code.
    case ENOTDIR: return reading || op == FileOperation::Copy ? kFileReadNoSuchFile : kFileNoSuchFile;
    case EEXIST:
    case ENOTEMPTY: return kFileWriteFileExists;
    case EACCES:
    case EPERM: return reading ? kFileReadNoPermission : kFileWriteNoPermission;
    case EROFS: return kFileWriteVolumeReadOnly;
    case ENOSPC:
    case EDQUOT: return kFileWriteOutOfSpace;
    case ENAMETOOLONG: return reading ? kFileReadInvalidFileName : kFileWriteInvalidFileName;
    default: return reading ? kFileReadUnknown : kFileWriteUnknown;
    }
}

// The text of a failed file operation, naming the item and, where it helps, the folder.
QString FileText(FileOperation op, NSInteger code, const QString& path, const QString& destination) {
    // The code has to be the one CodeFor gave for the same operation, since the cases below test
    // just the codes that get a wording of their own.
    const QString item = Quoted(path);
    switch (op) {
    case FileOperation::Copy:
    case FileOperation::Move: {
        const QString verb = op == FileOperation::Copy ? QStringLiteral("copied") : QStringLiteral("moved");
        // Names the folder that would have held the item: copying "/A/x.txt" to "/B/x.txt" names
        // x.txt and B.
        if (code == kFileWriteFileExists)
            return QStringLiteral("%1 couldn\u2019t be %2 to %3 because an item with the same name already exists.")
                .arg(item, verb, Quoted(ParentOf(destination)));
        if (code == kFileWriteNoPermission)
            return QStringLiteral("%1 couldn\u2019t be %2 because you don\u2019t have permission to access %3.")
                .arg(item, verb, Quoted(ParentOf(destination)));
        // CodeFor gives this code to a copy but not to a move; a move whose item is missing gets
        // the general sentence below.
        if (code == kFileReadNoSuchFile) return CocoaText(code, path);
        return QStringLiteral("%1 couldn\u2019t be %2 to %3.").arg(item, verb, Quoted(ParentOf(destination)));
    }
    case FileOperation::Remove:
        if (code == kFileNoSuchFile)
            return QStringLiteral("%1 couldn\u2019t be removed because it doesn\u2019t exist.").arg(item);
        if (code == kFileWriteNoPermission)
            return QStringLiteral("%1 couldn\u2019t be removed because you don\u2019t have permission to access it.").arg(item);
        return QStringLiteral("%1 couldn\u2019t be removed.").arg(item);
    case FileOperation::CreateFolder:
        if (code == kFileWriteFileExists)
            return QStringLiteral("The folder %1 couldn\u2019t be created because an item with the same name already exists.").arg(item);
        if (code == kFileWriteNoPermission)
            return QStringLiteral("You don\u2019t have permission to save the folder %1 in the folder %2.")
                .arg(item, Quoted(ParentOf(path)));
        // For a new folder, a missing file means that the parent is missing, so the parent is
        // named as well.
        if (code == kFileNoSuchFile)
            return QStringLiteral("The folder %1 couldn\u2019t be created because the folder %2 doesn\u2019t exist.")
                .arg(item, Quoted(ParentOf(path)));
        return QStringLiteral("The folder %1 couldn\u2019t be created.").arg(item);
    // Reading and writing need no wording of their own; the general text of the code already fits
    // them.
    case FileOperation::Read:
    case FileOperation::Write: return CocoaText(code, path);
    }
    // The cases above all return, so this serves only an operation value that none of them names.
    return CocoaText(code, path);
}
}  // namespace

id CocoaErrorWithText(NSInteger code, const QString& description, const QString& path) {
    // Stays nil without a path, so that such an error has no user information at all.
    id info = nullptr;
    if (!path.isEmpty()) {
        info = class_createInstance(NSClassFromString("NSDictionary"));
        ivars<DictionaryObject>(info).Set(String(QStringLiteral("NSFilePath")), String(path));
    }
    id e = MakeError(QString::fromLatin1(kCocoaErrorDomain), code, info);
    // MakeError took its own reference, so the one from creating the dictionary is given up here.
    release(info);
    // Kept in the object and not in the user information, so a caller who looks through userInfo
    // finds only the path.
    ivars<ErrorObject>(e).description = description;
    return autorelease(e);
}

// The code is worked out once and used for both number and text, so the two cannot disagree. For
// Remove with ENOENT the code is kFileNoSuchFile and the text says that the item doesn’t exist.
id FileError(FileOperation op, int errnum, const QString& path, const QString& destination) {
    const NSInteger code = CodeFor(op, errnum);
    return CocoaErrorWithText(code, FileText(op, code, path, destination), path);
}

void RegisterNSError() {
    Class cls = DefineClass<ErrorObject>("NSError", "NSObject");
    AddClassMethod<id(id, NSInteger, id)>(cls, "errorWithDomain:code:userInfo:", [](id, id domain, NSInteger code, id info) {
        return autorelease(MakeError(Text(domain), code, info));
    });
    AddMethod<id(id, NSInteger, id)>(cls, "initWithDomain:code:userInfo:", [](id self, id domain, NSInteger code, id info) {
        auto& s = ivars<ErrorObject>(self);
        s.domain = Text(domain);
        s.hasDomain = true;
        s.code = code;
        release(s.userInfo);
        s.userInfo = retain(info);
        return self;
    });
    AddMethod<id()>(cls, "domain", [](id self) -> id {
        const auto& s = ivars<ErrorObject>(self);
        // An error that was never given a domain answers nil, whereas one given an empty domain
        // answers an empty string.
        return s.hasDomain ? String(s.domain) : nullptr;
    });
    AddMethod<NSInteger()>(cls, "code", [](id self) { return ivars<ErrorObject>(self).code; });
    AddMethod<id()>(cls, "userInfo", [](id self) { return ivars<ErrorObject>(self).userInfo; });
    AddMethod<id()>(cls, "localizedDescription", [](id self) { return String(Description(self)); });
    AddMethod<id()>(cls, "description", [](id self) {
        const auto& s = ivars<ErrorObject>(self);
        // Meant for logs: domain "Net" and code 5 give Error Domain=Net Code=5, followed by the
        // localized text in quotes.
        return String(QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(s.domain).arg(s.code).arg(Description(self)));
    });
    AddMethod<id()>(cls, "localizedFailureReason", [](id self) {
        return UserInfoObject(self, "NSLocalizedFailureReason");
    });
    AddMethod<id()>(cls, "localizedRecoverySuggestion", [](id self) {
        return UserInfoObject(self, "NSLocalizedRecoverySuggestion");
    });
    AddMethod<id()>(cls, "localizedRecoveryOptions", [](id self) {
        return UserInfoObject(self, "NSLocalizedRecoveryOptions");
    });
    // Shares the object instead of duplicating it; the caller owns the added reference.
    AddMethod<id()>(cls, "copy", [](id self) { return retain(self); });
}

}  // namespace objc::standin

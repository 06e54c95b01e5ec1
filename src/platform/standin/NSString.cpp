// NSString: immutable text.

#include "platform/standin/Standins.h"

namespace objc::standin {

namespace {
QString& Value(id self) {
    return ivars<StringObject>(self).value;
}

// The class methods pass their receiver as cls, so a subclass creates its own kind; String passes
// NSString.
id Make(Class cls, const QString& text) {
    id s = class_createInstance(cls);
    ivars<StringObject>(s).value = text;
    return autorelease(s);
}

// Joins with one separator and tidies doubled and trailing separators, as path texts are kept.
QString AppendPathComponent(const QString& base, const QString& component) {
    // "/a/" and "/b/" join to "/a///b/" and end as "/a/b". The replacement repeats because one
    // pass turns "///" into "//". A lone "/" is kept.
    QString joined = base.isEmpty() ? component : component.isEmpty() ? base : base + QLatin1Char('/') + component;
    while (joined.contains(QLatin1String("//"))) joined.replace(QLatin1String("//"), QLatin1String("/"));
    while (joined.size() > 1 && joined.endsWith(QLatin1Char('/'))) joined.chop(1);
    return joined;
}

QString Trimmed(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}
}  // namespace

id String(const QString& text) {
    return Make(NSClassFromString("NSString"), text);
}

QString Text(id string) {
    auto* s = dynamic_cast<StringObject*>(string);
    return s ? s->value : QString();
}

bool IsString(id object) {
    return dynamic_cast<StringObject*>(object) != nullptr;
}

void RegisterNSString() {
    Class cls = DefineClass<StringObject>("NSString", "NSObject");
    AddClassMethod<id(const char*)>(cls, "stringWithUTF8String:", [](id self, const char* utf8) -> id {
        if (!utf8) return nullptr;
        return Make(static_cast<Class>(self), QString::fromUtf8(utf8));
    });
    AddClassMethod<id()>(cls, "string", [](id self) { return Make(static_cast<Class>(self), QString()); });
    AddClassMethod<id(id)>(cls, "stringWithString:", [](id self, id other) {
        return Make(static_cast<Class>(self), Text(other));
    });
    AddMethod<id(const char*)>(cls, "initWithUTF8String:", [](id self, const char* utf8) -> id {
        if (!utf8) {
            // The caller gave up its reference from alloc to init, so a failed init has to release
            // it.
            release(self);
            return nullptr;
        }
        Value(self) = QString::fromUtf8(utf8);
        return self;
    });
    AddMethod<const char*()>(cls, "UTF8String", [](id self) {
        auto& s = ivars<StringObject>(self);
        // Kept in the object because a temporary's bytes would be gone at the return; the pointer
        // must not outlive the string.
        s.utf8 = s.value.toUtf8();
        return s.utf8.constData();
    });
    // Counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts as 2.
    AddMethod<NSUInteger()>(cls, "length", [](id self) { return NSUInteger(Value(self).size()); });
    AddMethod<bool(id)>(cls, "isEqualToString:", [](id self, id other) {
        // Without the IsString check nil would equal an empty string, since Text gives "" for
        // both.
        return IsString(other) && Value(self) == Text(other);
    });
    AddMethod<id()>(cls, "description", [](id self) { return self; });
    AddMethod<id()>(cls, "copy", [](id self) { return retain(self); });
    AddMethod<id(id)>(cls, "stringByAppendingString:", [](id self, id other) {
        return String(Value(self) + Text(other));
    });
    AddMethod<id(id)>(cls, "stringByAppendingPathComponent:", [](id self, id component) {
        return String(AppendPathComponent(Value(self), Text(component)));
    });
    AddMethod<id()>(cls, "lastPathComponent", [](id self) {
        const QString p = Trimmed(Value(self));
        // The root is its own last component; the cut after the slash would leave "". A text
        // without a slash is returned whole, as lastIndexOf gives -1.
        if (p == QLatin1String("/")) return String(p);
        return String(p.mid(p.lastIndexOf(QLatin1Char('/')) + 1));
    });
    AddMethod<id()>(cls, "stringByDeletingLastPathComponent", [](id self) {
        const QString p = Trimmed(Value(self));
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        // "b" gives "", "/b" gives "/" and "/a/b" gives "/a".
        if (slash < 0) return String(QString());
        return String(slash == 0 ? QStringLiteral("/") : p.left(slash));
    });
    AddMethod<id()>(cls, "pathExtension", [](id self) {
        const QString p = Trimmed(Value(self));
        const QString last = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
        // A dot in first place starts a hidden name, not an extension: ".profile" gives "",
        // "a.tar.gz" gives "gz".
        return String(dot > 0 ? last.mid(dot + 1) : QString());
    });
    AddMethod<bool(id)>(cls, "hasPrefix:", [](id self, id other) { return Value(self).startsWith(Text(other)); });
    AddMethod<bool(id)>(cls, "hasSuffix:", [](id self, id other) { return Value(self).endsWith(Text(other)); });
}

}  // namespace objc::standin

// NSObject, the root of the stand-in classes, and NSBlock.

#include "platform/standin/Standins.h"

#include "core/Exceptions.h"

#include <cmath>

namespace objc::standin {

namespace {
// Answers null for an instance, so that an instance is never taken for a class.
Class AsClass(id self) {
    return object_isClass(self) ? static_cast<Class>(self) : nullptr;
}

// A class is described by its bare name, an instance by name and address in hexadecimal without a
// prefix: one at 0x1f40 gives "<NSObject: 1f40>".
QString DefaultDescription(id self) {
    const bool isClass = object_isClass(self);
    const char* name = class_getName(isClass ? static_cast<Class>(self) : object_getClass(self));
    if (isClass) return QString::fromUtf8(name);
    return QStringLiteral("<%1: %2>").arg(QString::fromUtf8(name)).arg(quintptr(self), 0, 16);
}
}  // namespace

// Goes through messages rather than class_createInstance, so a class's own alloc and init run. The
// result is what init returns.
id NewInstance(const char* className) {
    Class cls = NSClassFromString(className);
    return send<id()>(send<id()>(cls, "alloc"), "init");
}

// Compares by value. The type of a picks the comparison and b must be of the same type, so a
// string never equals a number. Nil equals only nil, which the identity test settles before the
// casts. Types without a branch are equal only when identical. A new branch here needs a matching
// one in ObjectHash.
bool ObjectsEqual(id a, id b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (auto* s = dynamic_cast<StringObject*>(a)) {
        auto* t = dynamic_cast<StringObject*>(b);
        return t && s->value == t->value;
    }
    if (auto* n = dynamic_cast<NumberObject*>(a)) {
        auto* m = dynamic_cast<NumberObject*>(b);
        if (!m) return false;
        // One real operand is enough to compare both as doubles, so integer 1 equals real 1.0.
        // Otherwise the integers are compared exactly, without the rounding of large values, and a
        // boolean true equals 1.
        const bool realA = n->kind == NumberObject::Kind::Real, realB = m->kind == NumberObject::Kind::Real;
        if (realA || realB) return (realA ? n->real : double(n->integer)) == (realB ? m->real : double(m->integer));
        return n->integer == m->integer;
    }
    if (auto* d = dynamic_cast<DateObject*>(a)) {
        auto* e = dynamic_cast<DateObject*>(b);
        return e && d->sinceReferenceDate == e->sinceReferenceDate;
    }
    if (auto* x = dynamic_cast<ArrayObject*>(a)) {
        auto* y = dynamic_cast<ArrayObject*>(b);
        if (!y || x->items.size() != y->items.size()) return false;
        // Elements are compared in order and recursively, so nested containers are equal by value
        // too.
        for (size_t i = 0; i < x->items.size(); ++i)
            if (!ObjectsEqual(x->items[i], y->items[i])) return false;
        return true;
    }
    if (auto* x = dynamic_cast<DictionaryObject*>(a)) {
        auto* y = dynamic_cast<DictionaryObject*>(b);
        if (!y || x->Entries().size() != y->Entries().size()) return false;
        // With equal sizes, looking up x's keys in y is enough; the other direction need not be
        // checked.
        for (const auto& [k, v] : x->Entries())
            if (!ObjectsEqual(v, y->Find(k))) return false;
        return true;
    }
    if (auto* x = dynamic_cast<DataObject*>(a)) {
        auto* y = dynamic_cast<DataObject*>(b);
        return y && x->bytes == y->bytes;
    }
    if (auto* x = dynamic_cast<URLObject*>(a)) {
        auto* y = dynamic_cast<URLObject*>(b);
        return y && x->url == y->url;
    }
    return false;
}

// Keeps the rule that objects equal under ObjectsEqual have equal hashes. Integers are hashed as
// doubles because they may equal a real: 3 and 3.0 must agree. Two large integers may then share a
// hash though they differ, which ObjectsEqual sorts out.
size_t ObjectHash(id object) {
    // Numbers that compare equal as doubles, 0 and -0 among them, hash alike.
    const auto number = [](double value) { return value == 0 ? size_t(0) : size_t(qHash(value)); };
    if (auto* s = dynamic_cast<StringObject*>(object)) return qHash(s->value);
    if (auto* n = dynamic_cast<NumberObject*>(object))
        return number(n->kind == NumberObject::Kind::Real ? n->real : double(n->integer));
    if (auto* d = dynamic_cast<DateObject*>(object)) return number(d->sinceReferenceDate);
    if (auto* d = dynamic_cast<DataObject*>(object)) return qHash(d->bytes);
    if (auto* u = dynamic_cast<URLObject*>(object)) return qHash(u->url);
    // Containers are equal by what they hold, which may change while they serve as keys.
    if (dynamic_cast<ArrayObject*>(object) || dynamic_cast<DictionaryObject*>(object)) return 1;
    // Other types, and nil, are equal by identity only, so the address serves as hash.
    return std::hash<const void*>{}(object);
}

// NSObject has no superclass; the other classes defined here name it as theirs, and so take these
// methods as defaults.
void RegisterNSObject() {
    Class cls = DefineClass<objc_object>("NSObject", nullptr);
    AddClassMethod<id()>(cls, "alloc", [](id self) { return class_createInstance(AsClass(self)); });
    // init is sent as a message so that a subclass's own version runs.
    AddClassMethod<id()>(cls, "new", [](id self) {
        return send<id()>(class_createInstance(AsClass(self)), "init");
    });
    AddMethod<id()>(cls, "init", [](id self) { return self; });
    AddMethod<id()>(cls, "self", [](id self) { return self; });
    AddMethod<id()>(cls, "retain", [](id self) { return retain(self); });
    AddMethod<void()>(cls, "release", [](id self) { release(self); });
    AddMethod<id()>(cls, "autorelease", [](id self) { return autorelease(self); });
    AddMethod<NSUInteger()>(cls, "retainCount", [](id self) { return NSUInteger(retainCount(self)); });
    // A class answers itself, as it does in superclass below, where a class receiver gives its own
    // parent.
    AddMethod<Class()>(cls, "class", [](id self) {
        return object_isClass(self) ? static_cast<Class>(self) : object_getClass(self);
    });
    AddMethod<Class()>(cls, "superclass", [](id self) {
        return class_getSuperclass(object_isClass(self) ? static_cast<Class>(self) : object_getClass(self));
    });
    AddMethod<bool(id)>(cls, "isEqual:", [](id self, id other) { return ObjectsEqual(self, other); });
    AddMethod<NSUInteger()>(cls, "hash", [](id self) { return NSUInteger(quintptr(self)); });
    AddMethod<id()>(cls, "description", [](id self) { return String(DefaultDescription(self)); });
    AddMethod<id()>(cls, "className", [](id self) {
        return String(QString::fromUtf8(class_getName(object_getClass(self))));
    });
    AddMethod<bool(SEL)>(cls, "respondsToSelector:", [](id self, SEL sel) {
        return class_respondsToSelector(object_getClass(self), sel);
    });
    AddMethod<bool(Class)>(cls, "isKindOfClass:", [](id self, Class c) { return isKindOfClass(self, c); });
    // Exact match: an instance of a subclass answers false.
    AddMethod<bool(Class)>(cls, "isMemberOfClass:", [](id self, Class c) { return object_getClass(self) == c; });
    // Works for a class as well as an instance, by first settling on the class to ask.
    AddMethod<bool(Protocol*)>(cls, "conformsToProtocol:", [](id self, Protocol* p) {
        Class c = object_isClass(self) ? static_cast<Class>(self) : object_getClass(self);
        return class_conformsToProtocol(c, p);
    });

    Class block = DefineClass<BlockObject>("NSBlock", "NSObject");
    // A block is immutable: copying it keeps the same block alive longer.
    AddMethod<id()>(block, "copy", [](id self) { return retain(self); });
}

}  // namespace objc::standin

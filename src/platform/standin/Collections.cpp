// NSArray, NSMutableArray, NSDictionary, NSMutableDictionary.

#include "platform/standin/Standins.h"

#include "core/Exceptions.h"

namespace objc::standin {

// The array holds one reference for each slot, so an object stored twice is released twice.
ArrayObject::~ArrayObject() {
    for (id o : items) release(o);
}

DictionaryObject::~DictionaryObject() {
    for (auto& [k, v] : entries) {
        release(k);
        release(v);
    }
}

// The position table narrows the search by hash and ObjectsEqual settles it, so different keys
// with the same hash stay apart. A position is an index into entries, and the two must change
// together.
size_t DictionaryObject::PositionOf(id key, size_t hash) const {
    return positions.Find(hash, [this, key](size_t at) { return ObjectsEqual(entries[at].first, key); });
}

// The value is borrowed: it stays owned by the dictionary, and nil means the key is absent.
id DictionaryObject::Find(id key) const {
    const size_t at = PositionOf(key, ObjectHash(key));
    return at == Core::PositionTable::kNone ? nullptr : entries[at].second;
}

void DictionaryObject::Set(id key, id value) {
    // Retained before the old value is released below: when both are the same object, the entry's
    // reference could be its last.
    retain(value);
    const size_t hash = ObjectHash(key);
    const size_t at = PositionOf(key, hash);
    if (at == Core::PositionTable::kNone) {
        // The size before the append is the new entry's index: with two entries stored, the third
        // gets position 2.
        positions.Add(entries.size(), hash);
        entries.emplace_back(retain(key), value);
        return;
    }
    // An existing entry keeps its first key object; the equal key passed in is not retained.
    release(entries[at].second);
    entries[at].second = value;
}

void DictionaryObject::Remove(id key) {
    const size_t at = PositionOf(key, ObjectHash(key));
    if (at == Core::PositionTable::kNone) return;
    // A copy of the pair, since the erase below destroys the entry while its two references still
    // have to be given back.
    const auto [k, v] = entries[at];
    entries.erase(entries.begin() + qsizetype(at));
    // Erasing moves later entries down by one, so the table is rebuilt: of three entries, removing
    // index 1 brings index 2 to 1. This makes each removal linear in the number of entries, and
    // keeps their order.
    positions.Clear();
    for (size_t i = 0; i < entries.size(); ++i) positions.Add(i, ObjectHash(entries[i].first));
    // Released last, when entries and positions agree again, because a release may end an object
    // whose cleanup reaches this dictionary.
    release(k);
    release(v);
}

void DictionaryObject::RemoveAll() {
    // Released once the dictionary is empty: what a release ends may look at it.
    auto removed = std::move(entries);
    entries.clear();
    positions.Clear();
    for (auto& [k, v] : removed) {
        release(k);
        release(v);
    }
}

namespace {
Class ClassOf(id self) {
    return static_cast<Class>(self);
}

// Returns a reference that the caller owns: the class constructors autorelease it, while copy and
// mutableCopy pass it on.
id NewArray(Class cls, const std::vector<id>& items) {
    id a = class_createInstance(cls);
    auto& s = ivars<ArrayObject>(a);
    for (id o : items) s.items.push_back(retain(o));
    return a;
}

// The caller owns the result, as with NewArray. Going through Set retains each key and value and
// builds the new position table; a null source gives an empty dictionary.
id NewDictionary(Class cls, const DictionaryObject* from) {
    id d = class_createInstance(cls);
    if (from) {
        auto& s = ivars<DictionaryObject>(d);
        for (const auto& [k, v] : from->Entries()) s.Set(k, v);
    }
    return d;
}

// Names the receiver's class in the message, as in "-[NSArray]: index 3 beyond bounds (count 2)".
// It does not return, so the callers use their arguments straight after a check.
[[noreturn]] void Raise(id self, const QString& what) {
    throw ObjC::ObjCException(QStringLiteral("-[%1]: %2")
                                  .arg(QString::fromUtf8(class_getName(object_getClass(self))), what));
}

// The new array retains the items, so a list of keys or values stays usable after the dictionary
// changes.
id ArrayFromItems(const std::vector<id>& items) {
    return autorelease(NewArray(NSClassFromString("NSArray"), items));
}
}  // namespace

// The mutable classes are defined as subclasses and inherit the storage and the reading methods,
// to which they add the changing ones. Class methods create from the receiving class, so "array"
// sent to NSMutableArray gives a mutable array.
void RegisterCollections() {
    // ---- NSArray ----
    Class arr = DefineClass<ArrayObject>("NSArray", "NSObject");
    AddClassMethod<id()>(arr, "array", [](id self) { return autorelease(NewArray(ClassOf(self), {})); });
    AddClassMethod<id(id)>(arr, "arrayWithObject:", [](id self, id o) {
        if (!o) Raise(self, QStringLiteral("attempt to insert a nil object"));
        return autorelease(NewArray(ClassOf(self), {o}));
    });
    AddClassMethod<id(id)>(arr, "arrayWithArray:", [](id self, id other) {
        // The cast gives null for nil or for an object that is no array, and the result is then an
        // empty array.
        auto* a = dynamic_cast<ArrayObject*>(other);
        return autorelease(NewArray(ClassOf(self), a ? a->items : std::vector<id>{}));
    });
    AddMethod<NSUInteger()>(arr, "count", [](id self) { return NSUInteger(ivars<ArrayObject>(self).items.size()); });
    AddMethod<id(NSUInteger)>(arr, "objectAtIndex:", [](id self, NSUInteger i) {
        const auto& items = ivars<ArrayObject>(self).items;
        // The last valid index is count - 1; with two items, index 2 raises.
        if (i >= items.size())
            Raise(self, QStringLiteral("index %1 beyond bounds (count %2)").arg(i).arg(items.size()));
        return items[i];
    });
    AddMethod<id()>(arr, "firstObject", [](id self) -> id {
        const auto& items = ivars<ArrayObject>(self).items;
        // Unlike objectAtIndex:, an empty array answers nil here instead of raising.
        return items.empty() ? nullptr : items.front();
    });
    AddMethod<id()>(arr, "lastObject", [](id self) -> id {
        const auto& items = ivars<ArrayObject>(self).items;
        return items.empty() ? nullptr : items.back();
    });
    AddMethod<bool(id)>(arr, "containsObject:", [](id self, id o) {
        for (id x : ivars<ArrayObject>(self).items)
            if (ObjectsEqual(x, o)) return true;
        return false;
    });
    AddMethod<id()>(arr, "copy", [](id self) {
        // Only an exact NSArray can share itself, as it has no changing methods. Any subclass, the
        // mutable one included, gets a new array, so later changes do not show in the copy.
        if (object_getClass(self) == NSClassFromString("NSArray")) return retain(self);
        return NewArray(NSClassFromString("NSArray"), ivars<ArrayObject>(self).items);
    });
    AddMethod<id()>(arr, "mutableCopy", [](id self) {
        return NewArray(NSClassFromString("NSMutableArray"), ivars<ArrayObject>(self).items);
    });

    // ---- NSMutableArray ----
    Class marr = DefineSubclass("NSMutableArray", "NSArray");
    // The capacity is no more than a hint and is ignored; the array starts empty and grows as
    // needed.
    AddClassMethod<id(NSUInteger)>(marr, "arrayWithCapacity:", [](id self, NSUInteger) {
        return autorelease(NewArray(ClassOf(self), {}));
    });
    AddMethod<id(NSUInteger)>(marr, "initWithCapacity:", [](id self, NSUInteger) { return self; });
    AddMethod<void(id)>(marr, "addObject:", [](id self, id o) {
        // Checked before the retain, so a refused object leaves both the array and the reference
        // count unchanged.
        if (!o) Raise(self, QStringLiteral("attempt to insert a nil object"));
        ivars<ArrayObject>(self).items.push_back(retain(o));
    });
    AddMethod<void(id, NSUInteger)>(marr, "insertObject:atIndex:", [](id self, id o, NSUInteger i) {
        auto& items = ivars<ArrayObject>(self).items;
        if (!o) Raise(self, QStringLiteral("attempt to insert a nil object"));
        // An index equal to the count is allowed and appends: with two items, 2 is valid and 3
        // raises.
        if (i > items.size()) Raise(self, QStringLiteral("index %1 beyond bounds (count %2)").arg(i).arg(items.size()));
        items.insert(items.begin() + long(i), retain(o));
    });
    AddMethod<void(NSUInteger)>(marr, "removeObjectAtIndex:", [](id self, NSUInteger i) {
        auto& items = ivars<ArrayObject>(self).items;
        if (i >= items.size()) Raise(self, QStringLiteral("index %1 beyond bounds (count %2)").arg(i).arg(items.size()));
        // The object leaves the array before its release, so cleanup that the release sets off
        // never finds it in the slot.
        id o = items[i];
        items.erase(items.begin() + long(i));
        release(o);
    });
    AddMethod<void()>(marr, "removeAllObjects", [](id self) {
        // The items are moved out first, so the array is already empty while the releases run.
        auto items = std::move(ivars<ArrayObject>(self).items);
        ivars<ArrayObject>(self).items.clear();
        for (id o : items) release(o);
    });
    AddMethod<void(id)>(marr, "addObjectsFromArray:", [](id self, id other) {
        // Iterates over a copy because other may be this same array: appending to the vector being
        // walked would invalidate its iterators. Added to itself, [a, b] becomes [a, b, a, b].
        // Anything but an array adds nothing.
        if (auto* a = dynamic_cast<ArrayObject*>(other))
            for (id o : std::vector<id>(a->items)) ivars<ArrayObject>(self).items.push_back(retain(o));
    });

    // ---- NSDictionary ----
    Class dict = DefineClass<DictionaryObject>("NSDictionary", "NSObject");
    AddClassMethod<id()>(dict, "dictionary", [](id self) { return autorelease(NewDictionary(ClassOf(self), nullptr)); });
    AddClassMethod<id(id)>(dict, "dictionaryWithDictionary:", [](id self, id other) {
        return autorelease(NewDictionary(ClassOf(self), dynamic_cast<DictionaryObject*>(other)));
    });
    AddClassMethod<id(id, id)>(dict, "dictionaryWithObject:forKey:", [](id self, id value, id key) {
        // Both are checked before the dictionary is created, so raising leaves no owned object
        // behind.
        if (!value || !key) Raise(self, QStringLiteral("attempt to insert a nil object or key"));
        id d = NewDictionary(ClassOf(self), nullptr);
        ivars<DictionaryObject>(d).Set(key, value);
        return autorelease(d);
    });
    AddMethod<NSUInteger()>(dict, "count", [](id self) {
        return NSUInteger(ivars<DictionaryObject>(self).Entries().size());
    });
    AddMethod<id(id)>(dict, "objectForKey:", [](id self, id key) { return ivars<DictionaryObject>(self).Find(key); });
    AddMethod<id(id)>(dict, "valueForKey:", [](id self, id key) { return ivars<DictionaryObject>(self).Find(key); });
    AddMethod<id()>(dict, "allKeys", [](id self) {
        std::vector<id> keys;
        // Keys are listed in entry order, the same order allValues uses, so equal indexes in the
        // two arrays belong together while the dictionary is unchanged.
        for (const auto& e : ivars<DictionaryObject>(self).Entries()) keys.push_back(e.first);
        return ArrayFromItems(keys);
    });
    AddMethod<id()>(dict, "allValues", [](id self) {
        std::vector<id> values;
        for (const auto& e : ivars<DictionaryObject>(self).Entries()) values.push_back(e.second);
        return ArrayFromItems(values);
    });
    AddMethod<id()>(dict, "copy", [](id self) {
        // The same rule as for arrays: an exact NSDictionary is shared with one more reference, a
        // subclass is copied entry by entry.
        if (object_getClass(self) == NSClassFromString("NSDictionary")) return retain(self);
        return NewDictionary(NSClassFromString("NSDictionary"), &ivars<DictionaryObject>(self));
    });
    AddMethod<id()>(dict, "mutableCopy", [](id self) {
        return NewDictionary(NSClassFromString("NSMutableDictionary"), &ivars<DictionaryObject>(self));
    });

    // ---- NSMutableDictionary ----
    Class mdict = DefineSubclass("NSMutableDictionary", "NSDictionary");
    AddClassMethod<id(NSUInteger)>(mdict, "dictionaryWithCapacity:", [](id self, NSUInteger) {
        return autorelease(NewDictionary(ClassOf(self), nullptr));
    });
    AddMethod<id(NSUInteger)>(mdict, "initWithCapacity:", [](id self, NSUInteger) { return self; });
    AddMethod<void(id, id)>(mdict, "setObject:forKey:", [](id self, id value, id key) {
        // The value is tested first, so when both are nil the message is the one about the value.
        if (!value) Raise(self, QStringLiteral("attempt to insert a nil object for key %1").arg(Text(key)));
        if (!key) Raise(self, QStringLiteral("attempt to insert an object for a nil key"));
        ivars<DictionaryObject>(self).Set(key, value);
    });
    // Key-value coding: nil removes the key.
    AddMethod<void(id, id)>(mdict, "setValue:forKey:", [](id self, id value, id key) {
        if (!key) Raise(self, QStringLiteral("attempt to set a value for a nil key"));
        if (value) ivars<DictionaryObject>(self).Set(key, value);
        else ivars<DictionaryObject>(self).Remove(key);
    });
    AddMethod<void(id)>(mdict, "removeObjectForKey:", [](id self, id key) { ivars<DictionaryObject>(self).Remove(key); });
    AddMethod<void()>(mdict, "removeAllObjects", [](id self) { ivars<DictionaryObject>(self).RemoveAll(); });
    AddMethod<void(id)>(mdict, "addEntriesFromDictionary:", [](id self, id other) {
        // Works on a copy of the pairs, as the source may be the receiver itself. For a key
        // present in both, Set replaces the receiver's value with the other's.
        if (auto* d = dynamic_cast<DictionaryObject*>(other))
            for (const auto& [k, v] : std::vector<std::pair<id, id>>(d->Entries())) ivars<DictionaryObject>(self).Set(k, v);
    });
}

}  // namespace objc::standin

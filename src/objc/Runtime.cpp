/*
 * Runs an Objective-C style object model in plain C++: classes with metaclasses, interned
 * selectors, protocols, reference counts and autorelease pools. All of it shares one State,
 * reached through S(). A class is allocated, given its factory and registered;
 * class_createInstance then makes objects with one reference, and Lookup finds a method by walking
 * the superclass chain. Objects leave through release, directly or when a pool drains. Looking up
 * or allocating a class first sets up the built-in classes through EnsureStandins.
 */
#include "objc/Runtime.h"

#include "core/Exceptions.h"
#include "core/Paths.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <cxxabi.h>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace objc {

void RegisterStandins();  // src/platform/standin/Registry.cpp

// One object exists per name, so selectors are compared and used as method table keys by address,
// not by text.
struct objc_selector {
    std::string name;
};

struct Protocol {
    std::string name;
};

objc_object::~objc_object() = default;

namespace {

struct State {
    // Held by pointer, so a SEL already handed out stays valid when the map rehashes.
    std::unordered_map<std::string, std::unique_ptr<objc_selector>> selectors;
    std::map<std::string, Class> classes;  // every class pair allocated, registered or not
    std::map<std::string, std::unique_ptr<Protocol>> protocols;
    // Objects entered by Register and removed by the release that deletes them; IsAlive looks an
    // address up here without reading the object.
    std::unordered_set<id> live;
    std::unordered_map<id, std::pair<long, long>> counts;  // retains, releases
    // The counts keep an entry for every object counted, freed or not: only a test that asked for
    // them has them, or a long run would grow by one entry per object it ever released.
    bool counting = false;
    std::vector<std::vector<id>> pools{1};                  // [0] is the event pool
    bool tracing = false;
    std::vector<std::string> trace;
    NSOperatingSystemVersion systemVersion{14, 0, 0};
    bool loopHookInstalled = false;
    bool standinsDone = false;
};

State& S() {
    static State* s = new State();  // never destroyed: objects may be released at exit
    return *s;
}

std::string Demangle(const std::type_info& t) {
    // __cxa_demangle allocates its result with malloc, hence the free below; when it fails, the
    // raw type name is used instead.
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && d) ? d : t.name();
    std::free(d);
    return out;
}

// Writes a call in the usual notation: "-[NSString UTF8String]" for an instance, "+[NSString
// stringWithUTF8String:]" for a class object.
std::string Describe(id receiver, SEL sel) {
    if (!receiver) return "-[nil " + std::string(sel_getName(sel)) + "]";
    const bool isClass = object_isClass(receiver);
    const Class cls = isClass ? static_cast<Class>(receiver) : receiver->isa;
    return std::string(isClass ? "+[" : "-[") + (cls ? cls->name : "?") + " " + sel_getName(sel) + "]";
}

Protocol* ProtocolNamed(const std::string& name) {
    auto& p = S().protocols;
    auto it = p.find(name);
    if (it != p.end()) return it->second.get();
    return nullptr;
}

// Called by each autorelease of a mortal object until it succeeds: the flag is set only once an
// application and its dispatcher exist and the call comes from the application's thread. Earlier
// calls leave the objects waiting in the event pool.
void InstallLoopHook() {
    State& s = S();
    if (s.loopHookInstalled) return;
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    auto* dispatcher = QAbstractEventDispatcher::instance(app->thread());
    if (!dispatcher) return;
    s.loopHookInstalled = true;
    // aboutToBlock comes when the loop has handled what was pending; inside a nested loop the
    // outer event is still running, so only the outermost loop drains.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, app, [] {
        // More than one pool means an AutoreleasePool scope is still open, so the event pool is
        // left for a later pass.
        if (QThread::currentThread()->loopLevel() == 1 && S().pools.size() == 1) DrainEventPool();
    });
}

void DrainPool(std::vector<id>& pool) {
    // Releasing may autorelease more objects into the same pool.
    while (!pool.empty()) {
        std::vector<id> batch;
        // The batch is taken out first because a release may append to the pool, which would
        // invalidate an iteration over it.
        batch.swap(pool);
        for (id o : batch) release(o);
    }
}

}  // namespace

// ---- detail ----
namespace detail {

void EnsureStandins() {
    State& s = S();
    if (s.standinsDone) return;
    // Set before the registrations: defining a class calls EnsureStandins again, which would
    // otherwise recurse without end.
    s.standinsDone = true;
    RegisterProtocol("NSObject");
    RegisterProtocol("NSOpenSavePanelDelegate");
    RegisterStandins();
}

// The superclass must already be registered, so classes are defined from the root down. An unknown
// superclass or a name already taken raises ObjCException.
Class DefineClassRaw(const char* name, const char* superclassName, std::function<id()> factory) {
    Class super = superclassName ? objc_getClass(superclassName) : nullptr;
    if (superclassName && !super)
        throw ObjC::ObjCException(QStringLiteral("Superclass %1 of %2 is not defined")
                                      .arg(QLatin1String(superclassName), QLatin1String(name)));
    Class cls = objc_allocateClassPair(super, name, 0);
    if (!cls) throw ObjC::ObjCException(QStringLiteral("Class %1 is defined twice").arg(QLatin1String(name)));
    cls->factory = std::move(factory);
    objc_registerClassPair(cls);
    return cls;
}

bool AddMethodRaw(Class cls, SEL sel, std::unique_ptr<MethodBase> method) {
    if (!cls || !sel) return false;
    // The first method for a selector stays: a second one for the same class is dropped and the
    // answer is false. A subclass overrides by having its own entry, which Lookup meets first.
    return cls->methods.emplace(sel, std::move(method)).second;
}

MethodBase& Lookup(id receiver, SEL sel) {
    State& s = S();
    // Recorded before the search, so a selector that nobody answers still appears in the trace.
    if (s.tracing) s.trace.push_back(Describe(receiver, sel));
    // The receiver must not be null. For a class object isa is the metaclass, so this same walk
    // finds class methods.
    for (Class c = receiver->isa; c; c = c->superclass) {
        auto it = c->methods.find(sel);
        if (it != c->methods.end()) return *it->second;
    }
    char addr[32];
    std::snprintf(addr, sizeof addr, "%p", static_cast<void*>(receiver));
    throw ObjC::ObjCException(QString::fromStdString(Describe(receiver, sel) +
                                                     ": unrecognized selector sent to " +
                                                     (object_isClass(receiver) ? "class " : "instance ") +
                                                     addr));
}

void TraceNil(SEL sel) {
    State& s = S();
    if (s.tracing) s.trace.push_back(Describe(nullptr, sel));
}

void SignatureMismatch(id receiver, SEL sel, const std::type_info& stated, const std::type_info& actual) {
    throw ObjC::ObjCException(QString::fromStdString(Describe(receiver, sel) + ": sent as " + Demangle(stated) +
                                                     " but the method is " + Demangle(actual)));
}

void WrongStorage(id object, const std::type_info& wanted) {
    const Class cls = object ? (object_isClass(object) ? static_cast<Class>(object) : object->isa) : nullptr;
    throw ObjC::ObjCException(QStringLiteral("An object of class %1 is not a %2")
                                  .arg(QString::fromStdString(cls ? cls->name : std::string("nil")),
                                       QString::fromStdString(Demangle(wanted))));
}

void Register(id object) {
    S().live.insert(object);
    // The allocator may reuse the address of a freed object, whose old counts would otherwise be
    // credited to the new one.
    S().counts.erase(object);
}

}  // namespace detail

// ---- selectors ----
SEL sel_registerName(const char* name) {
    auto& sels = S().selectors;
    // A null name shares the selector of the empty name.
    std::string key(name ? name : "");
    auto it = sels.find(key);
    if (it != sels.end()) return it->second.get();
    auto sel = std::make_unique<objc_selector>(objc_selector{key});
    SEL out = sel.get();
    sels.emplace(std::move(key), std::move(sel));
    return out;
}

const char* sel_getName(SEL sel) {
    return sel ? sel->name.c_str() : "<null selector>";
}

// ---- classes ----
Class objc_getClass(const char* name) {
    detail::EnsureStandins();
    if (!name) return nullptr;
    auto& classes = S().classes;
    auto it = classes.find(name);
    // A class that is allocated but not yet registered is hidden here, though
    // objc_allocateClassPair already treats its name as taken.
    return (it != classes.end() && it->second->registered) ? it->second : nullptr;
}

Class NSClassFromString(const char* name) {
    return objc_getClass(name);
}

Class NSClassFromString(const QString& name) {
    return objc_getClass(name.toUtf8().constData());
}

Class NSClassFromString(id string) {
    if (!string) return nullptr;
    return NSClassFromString(ToQString(string));
}

Class object_getClass(id object) {
    return object ? object->isa : nullptr;
}

const char* class_getName(Class cls) {
    return cls ? cls->name.c_str() : "nil";
}

Class class_getSuperclass(Class cls) {
    return cls ? cls->superclass : nullptr;
}

bool class_isMetaClass(Class cls) {
    return cls && cls->isMeta;
}

// Tells class objects from instances by their isa: only a class object's isa is a metaclass.
bool object_isClass(id object) {
    return object && object->isa && object->isa->isMeta;
}

bool class_respondsToSelector(Class cls, SEL sel) {
    for (Class c = cls; c; c = c->superclass)
        if (c->methods.count(sel)) return true;
    return false;
}

bool isKindOfClass(id object, Class cls) {
    if (!object || !cls) return false;
    for (Class c = object->isa; c; c = c->superclass)
        if (c == cls) return true;
    return false;
}

Class objc_allocateClassPair(Class superclass, const char* name, size_t /*extraBytes*/) {
    detail::EnsureStandins();
    if (!name || !*name) return nullptr;
    State& s = S();
    if (s.classes.count(name)) return nullptr;
    auto* meta = new objc_class();
    auto* cls = new objc_class();
    // Retain, release and autorelease pass over immortal objects, so class objects are never
    // counted or deleted.
    meta->immortal = cls->immortal = true;
    meta->name = cls->name = name;
    meta->isMeta = true;
    cls->isa = meta;
    cls->superclass = superclass;
    if (superclass) {
        // Metaclasses inherit in parallel with their classes, which is how class methods are
        // inherited. With B under A under root R, a message to class B searches B's metaclass,
        // A's, R's, and then R itself.
        meta->superclass = superclass->isa;
        // The root metaclass's isa is itself; every metaclass points at the root metaclass.
        Class root = superclass;
        while (root->superclass) root = root->superclass;
        meta->isa = root->isa;
    } else {
        // A root class: class objects answer the root's instance methods too.
        meta->superclass = cls;
        meta->isa = meta;
    }
    s.classes.emplace(name, cls);
    return cls;
}

void objc_registerClassPair(Class cls) {
    if (cls && !cls->isMeta) cls->registered = true;
}

id class_createInstance(Class cls) {
    if (!cls || cls->isMeta) return nullptr;
    std::function<id()> factory;
    // The nearest factory up the chain makes the storage, so a class from DefineSubclass, which
    // has none of its own, gets its superclass's storage.
    for (Class c = cls; c && !factory; c = c->superclass) factory = c->factory;
    id object = factory ? factory() : new objc_object();
    // Set after the factory ran, since an inherited factory may belong to a superclass; the object
    // must carry the class that was asked for. The caller owns the single reference.
    object->isa = cls;
    object->refCount = 1;
    detail::Register(object);
    return object;
}

Class DefineSubclass(const char* name, const char* superclassName) {
    return detail::DefineClassRaw(name, superclassName, {});
}

// ---- protocols ----
Protocol* objc_getProtocol(const char* name) {
    detail::EnsureStandins();
    return name ? ProtocolNamed(name) : nullptr;
}

Protocol* RegisterProtocol(const char* name) {
    // Registering a name again returns the existing protocol, so protocols can be compared by
    // address, as class_addProtocol and class_conformsToProtocol do.
    if (Protocol* p = ProtocolNamed(name)) return p;
    auto p = std::make_unique<Protocol>(Protocol{name});
    Protocol* out = p.get();
    S().protocols.emplace(name, std::move(p));
    return out;
}

const char* protocol_getName(Protocol* protocol) {
    return protocol ? protocol->name.c_str() : "nil";
}

bool class_addProtocol(Class cls, Protocol* protocol) {
    if (!cls || !protocol) return false;
    for (Protocol* p : cls->protocols)
        if (p == protocol) return false;
    cls->protocols.push_back(protocol);
    return true;
}

// A protocol adopted by a superclass counts for its subclasses too.
bool class_conformsToProtocol(Class cls, Protocol* protocol) {
    for (Class c = cls; c; c = c->superclass)
        for (Protocol* p : c->protocols)
            if (p == protocol) return true;
    return false;
}

// ---- reference counts ----
id retain(id object) {
    if (!object || object->immortal) return object;
    State& s = S();
    if (s.counting) ++s.counts[object].first;
    ++object->refCount;
    return object;
}

void release(id object) {
    if (!object || object->immortal) return;
    State& s = S();
    // Counted before the decrement, so the release that frees the object is included.
    if (s.counting) ++s.counts[object].second;
    if (--object->refCount > 0) return;
    // Taken off the live set before the delete, so IsAlive already answers false while the
    // destructor runs.
    s.live.erase(object);
    delete object;
}

id autorelease(id object) {
    if (!object || object->immortal) return object;
    InstallLoopHook();
    // No retain here: the innermost pool takes over a reference the caller holds and gives it up
    // when it drains.
    S().pools.back().push_back(object);
    return object;
}

long retainCount(id object) {
    if (!object) return 0;
    if (object->immortal) return LONG_MAX;
    return S().live.count(object) ? object->refCount : 0;
}

AutoreleasePool::AutoreleasePool() {
    S().pools.emplace_back();
}

AutoreleasePool::~AutoreleasePool() {
    State& s = S();
    // Takes the last pool as its own, so pools must end in the reverse order of their creation, as
    // nested scopes do. It is removed before any release, while the event pool at index 0 stays.
    std::vector<id> pool = std::move(s.pools.back());
    s.pools.pop_back();
    // Objects autoreleased while draining go to the enclosing pool.
    for (id o : pool) release(o);
}

void DrainEventPool() {
    DrainPool(S().pools.front());
}

// ---- texts ----
id ToNSString(const QString& text) {
    // Kept in a local so that the bytes outlive the message that receives their pointer.
    const QByteArray utf8 = text.toUtf8();
    return send<id(const char*)>(NSClassFromString("NSString"), "stringWithUTF8String:", utf8.constData());
}

QString ToQString(id string) {
    if (!string) return QString();
    return QString::fromUtf8(send<const char*()>(string, "UTF8String"));
}

// ---- blocks ----
id MakeBlockRaw(std::unique_ptr<detail::MethodBase> fn) {
    id block = class_createInstance(NSClassFromString("NSBlock"));
    ivars<BlockObject>(block).fn = std::move(fn);
    // The reference from class_createInstance passes to the current pool, so a caller that needs
    // the block after the pool drains must retain it.
    return autorelease(block);
}

// ---- platform functions ----
id NSTemporaryDirectory() {
    QString dir = Core::PrivateTempDir();
    // The path ends in a slash, so a file name can be appended directly.
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return ToNSString(dir);
}

// ---- test hooks ----
namespace testing {
// Answers 0 for an object without an entry: counting must be switched on with ResetCounters(true)
// before the retains of interest, and immortal objects are never counted.
long RetainsSent(id object) {
    auto& c = S().counts;
    auto it = c.find(object);
    return it == c.end() ? 0 : it->second.first;
}
long ReleasesSent(id object) {
    auto& c = S().counts;
    auto it = c.find(object);
    return it == c.end() ? 0 : it->second.second;
}
bool IsAlive(id object) {
    return object && S().live.count(object) > 0;
}
// Clears the counts in both directions, so they must be read before counting is switched off.
void ResetCounters(bool counting) {
    S().counts.clear();
    S().counting = counting;
}
size_t CountedObjects() {
    return S().counts.size();
}
void SetTracing(bool on) {
    S().tracing = on;
}
// Answers a copy, which later messages and ClearTrace do not change.
std::vector<std::string> Trace() {
    return S().trace;
}
void ClearTrace() {
    S().trace.clear();
}
void SetSystemVersion(NSOperatingSystemVersion version) {
    S().systemVersion = version;
}
NSOperatingSystemVersion SystemVersion() {
    return S().systemVersion;
}
}  // namespace testing

}  // namespace objc

#pragma once
// The object runtime: the one place that knows how a message reaches an object.
//
// Objects are reached through `objc::id` handles (nullptr is nil). Classes and their metaclasses are
// looked up by name, selectors are interned by name, and every message states its signature, as a
// cast of the platform's message-send function would:
//
//     objc::id n = objc::send<objc::id(bool)>(objc::NSClassFromString("NSNumber"), "numberWithBool:", true);
//     bool b = objc::send<bool()>(n, "boolValue");          // a message to nil answers false/0/nil
//     objc::send<void()>(nullptr, "release");               // does nothing
//
// A signature that differs from the method's own raises ObjC::ObjCException, and so does a selector
// that the receiver's class does not know ("unrecognized selector").
//
// Defining a stand-in class (in src/platform/standin/, registered from RegisterStandins() in
// src/platform/standin/Registry.cpp, which the runtime calls on the first class lookup):
//
//     struct AlertObject : objc::objc_object { QString messageText; };   // the instance's storage
//
//     void RegisterNSAlert() {
//         objc::Class cls = objc::DefineClass<AlertObject>("NSAlert", "NSObject");
//         objc::AddMethod<void(objc::id)>(cls, "setMessageText:", [](objc::id self, objc::id text) {
//             objc::ivars<AlertObject>(self).messageText = objc::ToQString(text);
//         });
//         objc::AddClassMethod<objc::id(objc::id)>(cls, "alertWithError:", [](objc::id cls, objc::id error) {
//             objc::id alert = objc::send<objc::id()>(objc::send<objc::id()>(cls, "alloc"), "init");
//             ...
//             return objc::autorelease(alert);   // factories hand out objects the caller does not own
//         });
//     }
//
// Ownership follows the platform: `alloc`/`new`/`copy`/`mutableCopy` hand over one reference, every
// other answer is borrowed (autoreleased; the pool drains after the current event of the Qt loop).
// An instance's storage struct releases the objects it holds in its destructor.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <typeinfo>
#include <utility>
#include <vector>

namespace objc {

using NSInteger = long;
using NSUInteger = unsigned long;
using BOOL = bool;
using CGFloat = double;

struct NSOperatingSystemVersion {
    NSInteger majorVersion = 0;
    NSInteger minorVersion = 0;
    NSInteger patchVersion = 0;
};

struct NSSize {
    CGFloat width = 0;
    CGFloat height = 0;
};

class objc_class;
using Class = objc_class*;

// Every object of the runtime. Stand-in classes derive their storage from it.
class objc_object {
public:
    objc_object() = default;
    objc_object(const objc_object&) = delete;
    objc_object& operator=(const objc_object&) = delete;
    virtual ~objc_object();

    Class isa = nullptr;
    long refCount = 1;
    bool immortal = false;  // classes and process-wide singletons ignore retain/release
};
using id = objc_object*;

struct objc_selector;
using SEL = const objc_selector*;

struct Protocol;

namespace detail {
struct MethodBase {
    virtual ~MethodBase() = default;
    virtual const std::type_info& Signature() const = 0;
};
template <class Sig>
struct Method;
template <class R, class... A>
struct Method<R(A...)> final : MethodBase {
    std::function<R(id, A...)> fn;
    const std::type_info& Signature() const override { return typeid(R(A...)); }
};
}  // namespace detail

// A class or a metaclass. Classes are objects: a message to a class is looked up in its metaclass.
class objc_class : public objc_object {
public:
    std::string name;
    Class superclass = nullptr;
    bool isMeta = false;
    bool registered = false;
    std::function<id()> factory;  // makes an instance's storage; empty: the superclass's
    std::unordered_map<SEL, std::unique_ptr<detail::MethodBase>> methods;
    std::vector<Protocol*> protocols;
};

namespace detail {

void EnsureStandins();
Class DefineClassRaw(const char* name, const char* superclassName, std::function<id()> factory);
bool AddMethodRaw(Class cls, SEL sel, std::unique_ptr<MethodBase> method);
// Finds the method for the receiver (tracing the message); raises on an unknown selector.
MethodBase& Lookup(id receiver, SEL sel);
void TraceNil(SEL sel);
[[noreturn]] void SignatureMismatch(id receiver, SEL sel, const std::type_info& stated,
                                    const std::type_info& actual);
[[noreturn]] void WrongStorage(id object, const std::type_info& wanted);
void Register(id object);  // a new object enters the live set
}  // namespace detail

// ---- selectors ----
SEL sel_registerName(const char* name);
const char* sel_getName(SEL sel);

// ---- classes ----
Class objc_getClass(const char* name);  // registered classes only
Class NSClassFromString(const char* name);
Class NSClassFromString(const QString& name);
Class NSClassFromString(id string);  // a platform string
Class object_getClass(id object);    // the class of an instance, the metaclass of a class
const char* class_getName(Class cls);
Class class_getSuperclass(Class cls);
bool class_isMetaClass(Class cls);
bool object_isClass(id object);
bool class_respondsToSelector(Class cls, SEL sel);
bool isKindOfClass(id object, Class cls);
// nil when the name is taken (registered, or allocated and not yet registered).
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
id class_createInstance(Class cls);  // one reference, owned by the caller

// ---- protocols ----
Protocol* objc_getProtocol(const char* name);
Protocol* RegisterProtocol(const char* name);  // for stand-ins; answers the existing one if known
const char* protocol_getName(Protocol* protocol);
bool class_addProtocol(Class cls, Protocol* protocol);  // false for nil or an adopted protocol
bool class_conformsToProtocol(Class cls, Protocol* protocol);

// ---- reference counts ----
id retain(id object);
void release(id object);
id autorelease(id object);
long retainCount(id object);

// A scoped autorelease pool: objects autoreleased while it is the innermost one are released when
// it goes. Without one, they wait in the event pool, drained after each outermost event of the Qt
// loop (and never while a scoped pool is open).
class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
};
void DrainEventPool();  // drains the outermost pool now (the loop hook calls it)

// ---- storage of stand-in instances ----
template <class T>
T& ivars(id object) {
    auto* p = dynamic_cast<T*>(object);
    if (!p) detail::WrongStorage(object, typeid(T));
    return *p;
}

// Allocates and registers a class whose instances are made as T.
template <class T = objc_object>
Class DefineClass(const char* name, const char* superclassName) {
    static_assert(std::is_base_of_v<objc_object, T>);
    return detail::DefineClassRaw(name, superclassName, []() -> id { return new T(); });
}
// Allocates and registers a class whose instances use the superclass's storage.
Class DefineSubclass(const char* name, const char* superclassName);

// Adds an instance method (false when the class has the selector already).
template <class Sig, class F>
bool AddMethod(Class cls, const char* selector, F&& fn) {
    auto m = std::make_unique<detail::Method<Sig>>();
    m->fn = std::forward<F>(fn);
    return detail::AddMethodRaw(cls, sel_registerName(selector), std::move(m));
}
template <class Sig, class F>
bool AddClassMethod(Class cls, const char* selector, F&& fn) {
    return AddMethod<Sig>(object_getClass(cls), selector, std::forward<F>(fn));
}

// ---- message sending ----
namespace detail {
inline SEL ToSel(SEL s) { return s; }
inline SEL ToSel(const char* s) { return sel_registerName(s); }

template <class Sig>
struct Sender;
template <class R, class... A>
struct Sender<R(A...)> {
    static R Call(id receiver, SEL sel, A... args) {
        if (!receiver) {
            TraceNil(sel);
            if constexpr (std::is_void_v<R>) return;
            else return R{};
        }
        MethodBase& base = Lookup(receiver, sel);
        auto* m = dynamic_cast<Method<R(A...)>*>(&base);
        if (!m) SignatureMismatch(receiver, sel, typeid(R(A...)), base.Signature());
        return m->fn(receiver, std::forward<A>(args)...);
    }
};
}  // namespace detail

template <class Sig, class Sel, class... P>
decltype(auto) send(id receiver, Sel selector, P&&... args) {
    return detail::Sender<Sig>::Call(receiver, detail::ToSel(selector), std::forward<P>(args)...);
}

// ---- texts ----
// A platform string made from the text's UTF-8 bytes (borrowed: autoreleased).
id ToNSString(const QString& text);
// The text of a platform string; nil reads as the empty text.
QString ToQString(id string);

// ---- blocks ----
// A block: a callable object with a reference count. MakeBlock answers a borrowed block; whoever
// keeps it beyond the current event sends it `copy` (or retains it) and releases it when done.
struct BlockObject : objc_object {
    std::unique_ptr<detail::MethodBase> fn;
};
id MakeBlockRaw(std::unique_ptr<detail::MethodBase> fn);
template <class Sig, class F>
id MakeBlock(F&& fn) {
    auto m = std::make_unique<detail::Method<Sig>>();
    m->fn = [f = std::forward<F>(fn)](id, auto&&... a) { return f(std::forward<decltype(a)>(a)...); };
    return MakeBlockRaw(std::move(m));
}
// Calls a block; nil answers nil/0/false, a different signature raises ObjC::ObjCException.
template <class Sig, class... P>
decltype(auto) InvokeBlock(id block, P&&... args) {
    using Ret = typename std::function<Sig>::result_type;
    if (!block) {
        if constexpr (std::is_void_v<Ret>) return;
        else return Ret{};
    }
    auto& b = ivars<BlockObject>(block);
    auto* m = dynamic_cast<detail::Method<Sig>*>(b.fn.get());
    if (!m) detail::SignatureMismatch(block, sel_registerName("invoke"), typeid(Sig), b.fn->Signature());
    retain(block);  // the block may drop the last other reference while it runs
    struct Guard {
        id b;
        ~Guard() { release(b); }
    } guard{block};
    return m->fn(block, std::forward<P>(args)...);
}

// ---- platform functions ----
// The user's temporary folder (the private per-user folder), with a trailing "/".
id NSTemporaryDirectory();

// ---- test hooks ----
namespace testing {
long RetainsSent(id object);   // retain messages (and retain() calls) counted since the last reset
long ReleasesSent(id object);  // the same for release
bool IsAlive(id object);
// Clears the counts and counts from now on, or not at all. Nothing is counted before the first reset.
void ResetCounters(bool counting = true);
size_t CountedObjects();  // objects, alive or freed, that the counts hold an entry for
void SetTracing(bool on);
// Messages sent while tracing, as "-[NSString length]", "+[NSNumber numberWithBool:]", "-[nil release]".
std::vector<std::string> Trace();
void ClearTrace();
void SetSystemVersion(NSOperatingSystemVersion version);
NSOperatingSystemVersion SystemVersion();
}  // namespace testing

}  // namespace objc

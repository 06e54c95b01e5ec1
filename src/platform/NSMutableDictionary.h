#pragma once
// Apple::NSMutableDictionary: a platform mutable dictionary; the plain constructor makes an empty
// one. Value stores booleans and integers as numbers, wrappers as their objects, texts as strings;
// a key that is present takes the new value.

#include "platform/NSDictionary.h"

#include <type_traits>

namespace Apple {

class NSMutableDictionary : public NSDictionary {
public:
    NSMutableDictionary() : NSDictionary(Create{"NSMutableDictionary"}) {}
    NSMutableDictionary(objc::id handle) : NSDictionary(handle) {}

    void Value(const QString& key, bool value);
    void Value(const QString& key, long long value);
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    void Value(const QString& key, T value) {
        Value(key, static_cast<long long>(value));
    }
    // A nil wrapper or handle raises NilObjectException.
    void Value(const QString& key, const NSObject* object);
    void Value(const QString& key, const NSObject& object);
    void Value(const QString& key, objc::id handle);
    void Value(const QString& key, const QString& text);
    void Value(const QString& key, const char* text) { Value(key, QString::fromUtf8(text)); }

protected:
    QString ClassName() const override { return QStringLiteral("NSMutableDictionary"); }
};

}  // namespace Apple

#pragma once
// The process-wide message bus: senders name a key and pass one value; every live receiver gets
// both, synchronously and in registration order. Receivers are held weakly.

#include "core/Exceptions.h"

#include <QString>

#include <any>
#include <cstddef>
#include <memory>

namespace Messaging {

class MessageReceiver {
public:
    virtual ~MessageReceiver();
    // Called for every message; a receiver reacts to the keys it knows and ignores the rest.
    virtual void Message(const QString& key, const std::any& value) = 0;
};

// Registers the receiver at the end of the list unless it is there already.
void AddReceiver(const std::shared_ptr<MessageReceiver>& r);

// Delivers key and value to every live receiver in registration order. A receiver's exception stops
// the delivery and reaches the caller.
void Send(const QString& key, const std::any& value = {});

// The value of a message as the type its key carries; IllegalCastException when it is another type.
template <class T>
const T& ValueAs(const std::any& value) {
    if (const T* v = std::any_cast<T>(&value)) return *v;
    throw IllegalCastException(QStringLiteral("The message value has an unexpected type."));
}

namespace Testing {
// Entries in the list, dead ones included (test hook).
std::size_t EntryCount();
// Empties the list (test hook).
void Reset();
}  // namespace Testing

}  // namespace Messaging

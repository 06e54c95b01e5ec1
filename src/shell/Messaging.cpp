#include "Messaging.h"


#include <algorithm>
#include <vector>

namespace Messaging {

namespace {

std::vector<std::weak_ptr<MessageReceiver>> receivers;
// Sends in progress. A receiver may send again (a modal dialog inside it runs a nested event
// loop), so entries are never removed while a walk is under way: removal would shift the outer
// walk's position and skip a receiver. Dead entries are pruned once the outermost walk ends.
int walkDepth = 0;

void PruneDead() {
    receivers.erase(std::remove_if(receivers.begin(), receivers.end(),
                                   [](const std::weak_ptr<MessageReceiver>& w) { return w.expired(); }),
                    receivers.end());
}

struct WalkGuard {
    WalkGuard() { ++walkDepth; }
    ~WalkGuard() {
        if (--walkDepth == 0) PruneDead();
    }
};

}  // namespace

MessageReceiver::~MessageReceiver() = default;

void AddReceiver(const std::shared_ptr<MessageReceiver>& r) {
    if (!r) throw NilObjectException(QStringLiteral("A nil receiver cannot be added to the message bus."));
    std::size_t i = 0;
    while (i < receivers.size()) {
        const std::shared_ptr<MessageReceiver> entry = receivers[i].lock();
        if (!entry) {
            if (walkDepth == 0) {
                receivers.erase(receivers.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        } else if (entry == r) {
            return;
        }
        ++i;
    }
    receivers.push_back(r);
}

void Send(const QString& key, const std::any& value) {
    WalkGuard guard;
    // The length is read afresh at each step: a receiver added during delivery gets this message too.
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        if (const std::shared_ptr<MessageReceiver> receiver = receivers[i].lock()) receiver->Message(key, value);
    }
}

namespace Testing {
std::size_t EntryCount() {
    return receivers.size();
}
void Reset() {
    receivers.clear();
}
}  // namespace Testing

}  // namespace Messaging

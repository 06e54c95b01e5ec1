// NSShadow: a blur radius and an offset, drawn by the view that is given the shadow.

#include "platform/standin/AppKitStandins.h"
#include "platform/standin/Standins.h"

namespace objc::standin {

void RegisterNSShadow() {
    Class cls = DefineClass<ShadowObject>("NSShadow", "NSObject");
    AddMethod<void(CGFloat)>(cls, "setShadowBlurRadius:",
                             [](id self, CGFloat r) { ivars<ShadowObject>(self).blurRadius = r; });
    AddMethod<CGFloat()>(cls, "shadowBlurRadius", [](id self) { return ivars<ShadowObject>(self).blurRadius; });
    AddMethod<void(NSSize)>(cls, "setShadowOffset:", [](id self, NSSize s) { ivars<ShadowObject>(self).offset = s; });
    AddMethod<NSSize()>(cls, "shadowOffset", [](id self) { return ivars<ShadowObject>(self).offset; });
}

}  // namespace objc::standin

#pragma once
// ObjC::ObjCClass: makes one new platform class at run time, registered at once, and lets it adopt
// protocols. A registered class stays in the process after its builder is gone.

#include "objc/Runtime.h"

#include <QString>

namespace ObjC {

class ObjCClass {
public:
    // Raises ObjC::ObjCException "The class object was not created" when the runtime refuses the
    // class (a name that is taken). A superclass name that names no class makes a root class.
    ObjCClass(const QString& className, const QString& superclassName, long long extraBytes);

    // Raises ObjC::ObjCException for a protocol that is unknown or adopted already.
    void AddProtocol(const QString& protocolName);

    objc::Class Handle() const { return mClass; }

private:
    objc::Class mClass = nullptr;
};

}  // namespace ObjC

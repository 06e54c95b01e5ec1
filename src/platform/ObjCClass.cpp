/*
 * Builds a class in two runtime steps, allocating the pair and then registering it, and keeps only
 * the resulting handle. AddProtocol works on that handle, so it acts on a class that is already
 * registered.
 */
#include "platform/ObjCClass.h"

#include "core/Exceptions.h"

namespace ObjC {

ObjCClass::ObjCClass(const QString& className, const QString& superclassName, long long extraBytes) {
    objc::Class superclass = objc::NSClassFromString(objc::ToNSString(superclassName));
    mClass = objc::objc_allocateClassPair(superclass, className.toUtf8().constData(), size_t(extraBytes));
    if (!mClass)
        throw ObjCException(QStringLiteral("The class object was not created"));
    // Registration comes after the null check, and no instance may be made from the pair before
    // it.
    objc::objc_registerClassPair(mClass);
}

void ObjCClass::AddProtocol(const QString& protocolName) {
    objc::Protocol* protocol = objc::objc_getProtocol(protocolName.toUtf8().constData());
    if (!objc::class_addProtocol(mClass, protocol))
        throw ObjCException(QStringLiteral("The protocol \"%1\" could not be added to \"ObjCClass\"").arg(protocolName));
}

}  // namespace ObjC

// The stand-in classes, registered by the runtime on the first class lookup. A new stand-in
// group adds its register function here (after the classes it builds on).

#include "platform/standin/AppKitStandins.h"
#include "platform/standin/Standins.h"

namespace objc {

void RegisterStandins() {
    using namespace standin;
    RegisterNSObject();
    RegisterNSString();
    RegisterValues();
    RegisterCollections();
    RegisterNSError();
    RegisterNSURL();
    RegisterNSData();
    RegisterNSFileManager();
    RegisterNSBundle();
    RegisterNSPropertyListSerialization();
    RegisterNSProcessInfo();
    RegisterNSFont();
    RegisterAppKit();
}

}  // namespace objc

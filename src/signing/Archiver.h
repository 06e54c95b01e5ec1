#pragma once
// Builds an Xcode archive (.xcarchive) from the signed app and its dSYM, in the layout that
// xcodebuild's export reads: Products/Applications/<app>, dSYMs/<dSYM> and an Info.plist that names
// the certificate that signed the app.

#include "InfoValues.h"

#include <QString>

namespace Apple {
class NSError;
class NSURL;
}  // namespace Apple

namespace AppSigning {

class Archiver {
public:
    virtual ~Archiver() = default;

    // True when the archive with its Info.plist is complete. info: the values of the app's
    // Info.plist. A failure with a text of its own is shown here; a failed file operation leaves the
    // platform's error in the holder. What was made before a failure stays.
    virtual bool CreateXCArchive(const Apple::NSURL& app, const Apple::NSURL& dsym, const Apple::NSURL& archive,
                                 const InfoValues& info, Apple::NSError& error);

    // The name of the certificate that signed the item, read back from its signature; "" when the
    // item carries none. The holder is not used.
    QString SigningIdentitfyForItem(const Apple::NSURL& item, Apple::NSError& error);
};

}  // namespace AppSigning

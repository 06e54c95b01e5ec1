// The profile reader: a profile file's bytes (the signed envelope around the property list, or the
// bare property list) read as an installed profile and as the content of an API record, with the
// log open, so that the tree of a rejected profile is written too.

#include "FuzzSupport.h"

#include "core/Exceptions.h"
#include "model/ProvisioningProfile.h"
#include "shell/Logging.h"

int Fuzz::TestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Fuzz::Bytes(data, size);
    // Emptied for each input, so that the log stays small however long the run.
    Logging::Init();
    for (const bool fromAPI : {false, true}) {
        // What the profile store skips: a file that cannot be read as a profile.
        try {
            if (const auto profile = Apple::ProvisioningProfile::CreateFromPlist(bytes, fromAPI)) {
                (void)profile->ListboxData();
                (void)profile->Filename();
                (void)profile->HelpTag();
            }
        } catch (const RuntimeException&) {
        }
    }
    return 0;
}

// The profile reader: a profile file's bytes (the signed envelope around the property list, or the
// bare property list) read as an installed profile and as the content of an API record, with the
// log open; and the property list read with and without the reader's own reading of simple runs.

#include "FuzzSupport.h"

#include "core/Exceptions.h"
#include "model/Plist2JSON.h"
#include "model/ProvisioningProfile.h"
#include "shell/Logging.h"

namespace {
// The tree as compact JSON, or the kind of failure.
std::string Outcome(const QByteArray& bytes, bool runs) {
    Plist2JSON::ReadRunsHere(runs);
    std::string out;
    try {
        out = Plist2JSON::Parse(bytes).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const RuntimeException& e) {
        out = e.TypeName();
    }
    Plist2JSON::ReadRunsHere(true);
    return out;
}
}  // namespace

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
    // The runs of simple elements the reader reads itself give what expat gives for them.
    Fuzz::Require(Outcome(bytes, true) == Outcome(bytes, false), "the reader's runs read as expat reads them");
    return 0;
}

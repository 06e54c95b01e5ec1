// The API record factories: a reply of App Store Connect read as the client reads it (JSON with the
// nesting limit, the records of "data"), each record given to every factory. A reply without a
// "data" array is taken as one record.

#include "FuzzSupport.h"

#include "core/Exceptions.h"
#include "core/JsonInput.h"
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/ProvisioningProfile.h"
#include "shell/Logging.h"

#include <vector>

using json = nlohmann::ordered_json;

namespace {

// What the client skips with a log line: a record that gives no list entry.
template <typename Factory>
void Read(Factory factory, const json& record) {
    try {
        (void)factory(record);
    } catch (const RuntimeException&) {
    } catch (const json::exception&) {
    }
}

}  // namespace

int Fuzz::TestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Fuzz::Bytes(data, size);
    Logging::Init();
    const auto document = Core::TryParseJson(bytes.constData(), bytes.constData() + bytes.size());
    if (!document) return 0;
    std::vector<const json*> records;
    const auto list = document->is_object() ? document->find("data") : document->end();
    if (list != document->end() && list->is_array()) {
        for (const json& record : *list) records.push_back(&record);
    } else {
        records.push_back(&*document);
    }
    for (const json* record : records) {
        Read([](const json& r) { return Apple::ApplicationIdentifier::FromData(r); }, *record);
        Read([](const json& r) { return Apple::Device::FromData(r); }, *record);
        Read([](const json& r) { return Apple::Certificate::FromData(r); }, *record);
        Read([](const json& r) {
            auto profile = Apple::ProvisioningProfile::CreateFromJSONData(r);
            (void)profile->ListboxData();
            return profile;
        }, *record);
    }
    return 0;
}

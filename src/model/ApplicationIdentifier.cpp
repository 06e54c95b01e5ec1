/*
 * Builds an app identifier from one resource, whose id stands at the top level and whose other
 * values stand under attributes. An exception midway discards the partly filled object, so callers
 * never receive one.
 */
#include "ApplicationIdentifier.h"

#include "core/JsonAccess.h"

namespace Apple {

using Core::JsonAccess::TextAt;

std::shared_ptr<ApplicationIdentifier> ApplicationIdentifier::FromData(const nlohmann::ordered_json& resource) {
    auto identifier = std::make_shared<ApplicationIdentifier>();
    identifier->Name = TextAt(resource, "attributes.name");
    identifier->Identifier = TextAt(resource, "attributes.identifier");
    identifier->Platform = TextAt(resource, "attributes.platform");
    identifier->SeedID = TextAt(resource, "attributes.seedId");
    identifier->mAppleID = TextAt(resource, "id");
    return identifier;
}

}  // namespace Apple

#include "ApplicationIdentifier.h"

#include "core/JsonAccess.h"

namespace Apple {

using Core::JsonAccess::Member;
using Core::JsonAccess::Text;

std::shared_ptr<ApplicationIdentifier> ApplicationIdentifier::FromData(const nlohmann::ordered_json& resource) {
    auto identifier = std::make_shared<ApplicationIdentifier>();
    const auto& attributes = Member(resource, "attributes");
    identifier->Name = Text(Member(attributes, "name"));
    identifier->Identifier = Text(Member(attributes, "identifier"));
    identifier->Platform = Text(Member(attributes, "platform"));
    identifier->SeedID = Text(Member(attributes, "seedId"));
    identifier->mAppleID = Text(Member(resource, "id"));
    return identifier;
}

}  // namespace Apple

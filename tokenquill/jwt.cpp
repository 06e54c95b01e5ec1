#include "jwt.h"

namespace jwt {

signature::Result Token(std::string_view header, std::string_view payload, const std::string& keyPath)
{
    const std::string h = signature::Base64URL(header);
    const std::string p = signature::Base64URL(payload);
    signature::Result sig = signature::Sign(h, p, keyPath);
    if (!sig.Ok())
        return {{}, sig.error};
    return {h + "." + p + "." + sig.text, signature::Error::None};
}

}  // namespace jwt

#pragma once
// The compact JWS form of a token: encoded header, encoded payload and signature joined by ".".

#include "signature.h"

#include <string>
#include <string_view>

namespace jwt {

// Header and payload are taken byte for byte (never parsed). On failure the signer's error is
// returned unchanged and no token.
signature::Result Token(std::string_view header, std::string_view payload, const std::string& keyPath);

}  // namespace jwt

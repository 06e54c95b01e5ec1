#pragma once
// The ES256 signature of a token: SHA-256 over "header.payload", ECDSA under the key of a .p8 file,
// written as r||s (not DER) in URL-safe Base64.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace signature {

// Why a run failed. The tool shows none of this (every failure prints the same lines); it is kept
// so that tests can tell one failure from another.
enum class Error {
    None,
    ReadKey,     // missing, unreadable or unnamed key file
    NoPemBlock,  // no PEM block in the file
    NotPkcs8,    // the block is no PKCS#8 PrivateKeyInfo
    NotEcKey,    // the key is not an elliptic-curve key
    InvalidKey,  // its private value is out of range or does not belong to its public point
    Signer,      // digest, random source or ECDSA failed
};

// A signature segment or a whole token, or the error that stopped it.
struct Result {
    std::string text;
    Error error = Error::None;
    bool Ok() const { return error == Error::None; }
};

// The signature segment over h + "." + p, with the key in the file at keyPath.
Result Sign(std::string_view h, std::string_view p, const std::string& keyPath);

// URL-safe Base64 (RFC 4648 section 5) without trailing "=".
std::string Base64URL(std::string_view bytes);

// Bytes per integer of a curve of the given bit size (bits / 8, rounded up).
std::size_t CurveByteSize(int bits);

// A DER ECDSA-Sig turned into r||s, each big-endian and left-padded with zero bytes to n bytes.
// Empty when the DER is malformed or r or s needs more than n bytes.
std::optional<std::string> RawFromDer(std::string_view der, std::size_t n);

}  // namespace signature

/*
 * Leaves both hashing and hex encoding to the platform's crypto functions.
 */
#include "core/SHA1.h"

#include "platform/security/Crypto.h"

std::string SHA1::sha1(const std::string& text) {
    return platform::crypto::hexLower(platform::crypto::sha1(text));
}

/*
 * Builds a random version 4 UUID as 36 lowercase characters, and throws when the platform cannot
 * supply the random bytes.
 */
#include <koUtil/Uuid.h>

#include <koUtil/Error.h>

#include "platform/Random.h"

#include <cerrno>

namespace Ko {

std::string newUUID() {
    unsigned char bytes[16];
    if (!Platform::fillRandom(bytes, sizeof bytes)) throw ErrorSystem(errno);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens precede bytes 4, 6, 8 and 10, giving digit groups of 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace Ko

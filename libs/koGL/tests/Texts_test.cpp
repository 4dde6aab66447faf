// The texts of OpenGL codes and the OpenGL exceptions.
#include <koGL/Error.h>
#include <koGL/GL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Texts, ErrorTextOfEveryCode) {
    // The last three entries are codes without a text of their own: 0, a value in the gap between
    // 0x8CD7 and 0x8CDB, and the largest 32-bit value. They share one fallback text, so a caller
    // gets a usable string for them too.
    const struct {
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {0x0500, "Invalid enumeration value!"},
        {0x0501, "Invalid value!"},
        {0x0502, "Invalid operation!"},
        {0x0503, "Stack overflow!"},
        {0x0504, "Stack underflow!"},
        {0x0505, "Out of memory!"},
        {0x0506, "Invalid frame buffer operation!"},
        {0x0507, "Context lost!"},
        {0x8031, "Table too large!"},
        {0x8219, "Undefined frame buffer!"},
        {0x8CD6, "Incomplete attachment in frame buffer!"},
        {0x8CD7, "Missing attachments in frame buffer!"},
        {0x8CDB, "Incomplete draw buffer!"},
        {0x8CDC, "Incomplete read buffer!"},
        {0x8CDD, "Unsupported combination of internal formats!"},
        {0x8D56, "Wrong multisampling definition!"},
        {0x8DA8, "Wrong layer targets!"},
        {0, "Invalid or unknown GL error code!"},
        {0x8CD8, "Invalid or unknown GL error code!"},
        {0xFFFFFFFF, "Invalid or unknown GL error code!"},
    };
    // STREQ compares the characters, not the pointers. A failing code is printed in hexadecimal,
    // as it is written in the table.
    for (const auto& c : cases) EXPECT_STREQ(Ko::GL::getErrorText(c.code), c.text) << std::hex << c.code;
}

TEST(Texts, Exceptions) {
    EXPECT_EQ(Ko::GL::Error().text, "");
    EXPECT_EQ(Ko::GL::Error("glBufferData failed").text, "glBufferData failed");
    // A code adds a line break and the text that getErrorText has for it. Without a code the
    // message stays as it was given.
    EXPECT_EQ(Ko::GL::Error("glBufferData failed", 0x0505).text, "glBufferData failed\nOut of memory!");
    const Ko::GL::ErrorInit init("glBindBuffer");
    EXPECT_EQ(init.text, "Failed to bind OpenGL function glBindBuffer!\n  Graphics driver problem?");
    const Ko::GL::ErrorInit copy(init);
    // A thrown exception may be copied, so the composed message has to survive the copy.
    EXPECT_EQ(copy.getFullText(), init.text);
    // Both are caught as the system's errors.
    EXPECT_THROW(throw Ko::GL::ErrorInit("glTexImage3D"), Ko::Error);
}

} // namespace

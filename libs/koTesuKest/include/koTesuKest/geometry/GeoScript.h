// The geometry script: a small text language whose statements drive a
// GeoBuilder, one builder operation per statement.
//
//   # a red triangle
//   mtlDiffuseColor(1, 0, 0) material("red")
//   gsFrontMaterial("red") gsLighting(True) gState("lit")
//   vertexType(True, False, False) normal(0, 0, 1)
//   vertex(0, 0, 0) vertex(1, 0, 0) vertex(0, 1, 0)
//
// Words are fixed keywords (case-sensitive); numbers carry their own sign;
// strings are double-quoted with backslash escapes; "#" and "//" start a
// comment up to the line end; ";" may stand between statements.
#pragma once

#include <koUtil/Class.h>
#include <koUtil/FilePos.h>

#include <cstdint>
#include <string>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {

class GeoBuilder;

/// "Unknown identifier '%1'!": %1 the whole word as written.
extern const char* const _ErrorUnknownId_1;
/// "Illegal character '%1'!": %1 the character, or \xHH for a byte below
/// 0x20 or from 0x80 upwards.
extern const char* const _ErrorIllegalChar_1;

namespace GeoScript {

/// One token of a geometry script; immutable.
class Token : public Ko::Class {
public:
    /// Token kinds. The lower-case keywords start statements, the
    /// capitalised ones are values.
    enum Kind : std::int32_t {
        LParen,
        RParen,
        Comma,
        Semicolon,
        Ambient,
        AmbientDiffuse,
        ClampToBorder,
        ClampToEdge,
        color,
        Diffuse,
        Emission,
        False,
        gsBack,
        gsBackMaterial,
        gsFront,
        gsFrontMaterial,
        gsLighting,
        gsTexture,
        gState,
        Linear,
        LinearMipMapLinear,
        LinearMipMapNearest,
        Lines,
        material,
        MirrorClampToEdge,
        MirroredRepeat,
        mtlAlpha,
        mtlAmbientColor,
        mtlColorMode,
        mtlDiffuseColor,
        mtlEmissionColor,
        mtlShininess,
        mtlSpecularColor,
        Nearest,
        NearestMipMapLinear,
        NearestMipMapNearest,
        normal,
        Off,
        Points,
        primType,
        Repeat,
        Specular,
        texCoord,
        texFilePath,
        texMagFilter,
        texMinFilter,
        texWrapR,
        texWrapS,
        texWrapT,
        texture,
        Triangles,
        True,
        useGState,
        vertex,
        vertexType,
        Number, //!< a number literal
        String, //!< a string literal, quotes included
        End,    //!< the end of the text (empty text)
    };

    Token(const FilePos& aPos, Kind aKind, std::string aText) : pos(aPos), text(std::move(aText)), kind(aKind) {}
    ~Token() override;

    const FilePos pos;      //!< where the token's first character stands
    const std::string text; //!< the characters as written
    const std::int32_t kind;
};

/// The spelling of a keyword kind; null for the other kinds.
const char* getKeyword(Token::Kind kind);

/// Runs the script `text` on `builder`. `pos` is the position of the text's
/// first character (messages continue from it). The first error (a scanner
/// or syntax error with its position, or an error of a builder operation)
/// is added to `errors` and ends the compilation; the statements before it
/// keep their effect. Progress reports the share of token characters
/// delivered; a Ko::Abort raised through it leaves the call.
void compile(const std::string& text, const FilePos& pos, GeoBuilder& builder, ErrorManager& errors,
             Progress& progress);

} // namespace GeoScript
} // namespace Ko::Tesu::Kest

/*
 * Compiles a geometry script held in memory into calls on a GeoBuilder. compile() sets up a
 * parser, loads the first token and lets parseScript() run through the statements until the end of
 * the text. The parser pulls tokens from the scanner one at a time, checks them, converts
 * arguments to numbers, strings or enum values and then makes one builder call per statement. The
 * first error stops the run and goes to the ErrorManager, while statements completed before it
 * stay applied to the builder. Storing the geometry is left to the builder's owner.
 */
#include <koTesuKest/geometry/GeoScript.h>

#include "geometry/GeoScriptScanner.h"

#include <koTesuKest/geometry/GeoBuilder.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/String.h>

#include <algorithm>
#include <initializer_list>

namespace Ko::Tesu::Kest::GeoScript {

namespace detail {

/// Recursive-descent parser with one token of look-ahead. Every statement
/// reads all its arguments before it calls the builder, so a statement with
/// an error has no effect.
class Parser {
public:
    // Reads nothing yet: next() must be called once before parseScript(), or token_ holds no token
    // from the text.
    Parser(std::string_view text, const FilePos& pos, GeoBuilder& builder, Progress& progress)
        : scanner_(text, pos, progress), builder_(builder) {}

    // Overwrites the look-ahead, so whatever is needed from the current token, its kind or its
    // text, must be taken before this call.
    void next() { token_ = scanner_.scan(); }
    void parseScript();

private:
    // Reports the position of the look-ahead, which is the token that did not fit.
    [[noreturn]] void syntaxError() const { throw ErrorFileSyntax(scanner_.getPos(token_)); }
    Token::Kind kind() const { return token_.kind; }
    // Also scans the token after k, so a scanning error there is thrown from here.
    void expect(Token::Kind k) {
        if (kind() != k) syntaxError();
        next();
    }
    void parseStatement();

    /// The current token when it is one of `allowed` (consumed), else the
    /// syntax error.
    Token::Kind parseValue(std::initializer_list<Token::Kind> allowed);
    bool parseBool();
    double parseNumber();
    std::string parseString();
    Material::ColorMode parseColorMode();
    Texture::WrapMode parseWrapMode();
    Texture::FilterMode parseMagFilter();
    Texture::FilterMode parseMinFilter();
    unsigned parsePrimType();

    /// "(" then the arguments that `read` takes, then ")".
    template <class F>
    auto parseArgs(F read) {
        // The closing parenthesis is consumed before the value is returned, which loads the token
        // behind it. In "vertex(1,2,3) $" the illegal character is therefore met before the
        // builder is called, and this vertex is not added.
        expect(Token::LParen);
        auto value = read();
        expect(Token::RParen);
        return value;
    }
    Vector3T<double> parseNumbers3() {
        const double x = parseNumber();
        expect(Token::Comma);
        const double y = parseNumber();
        expect(Token::Comma);
        // x and y are read in statements of their own because a comma must be checked after each;
        // the third number is read last, while the result is built.
        return {x, y, parseNumber()};
    }
    // Numbers are parsed as doubles and narrowed here, since vertex data is stored as floats.
    Vector3T<float> parseFloats3() {
        const Vector3T<double> v = parseNumbers3();
        return {float(v.x), float(v.y), float(v.z)};
    }

    Scanner scanner_;
    GeoBuilder& builder_;
    /// The look-ahead. The scanner's Lexeme serves where a Token object
    /// would, without an allocation per token.
    Lexeme token_;
};

void Parser::parseScript() {
    while (true) {
        switch (kind()) {
            // Semicolons are skipped wherever a statement could start. They are thus optional
            // between statements, and several in a row do no harm.
            case Token::Semicolon: next(); break;
            // The end is not consumed: a scanner asked again would only
            // deliver (and report) another End.
            case Token::End: return;
            // Only words that open a statement are listed. A value word such as Repeat, a number
            // or a string in this place is a syntax error. A new statement needs an entry here and
            // a case in parseStatement(), where an unhandled kind would do nothing.
            case Token::color:
            case Token::gsBack:
            case Token::gsBackMaterial:
            case Token::gsFront:
            case Token::gsFrontMaterial:
            case Token::gsLighting:
            case Token::gsTexture:
            case Token::gState:
            case Token::material:
            case Token::mtlAlpha:
            case Token::mtlAmbientColor:
            case Token::mtlColorMode:
            case Token::mtlDiffuseColor:
            case Token::mtlEmissionColor:
            case Token::mtlShininess:
            case Token::mtlSpecularColor:
            case Token::normal:
            case Token::primType:
            case Token::texCoord:
            case Token::texFilePath:
            case Token::texMagFilter:
            case Token::texMinFilter:
            case Token::texWrapR:
            case Token::texWrapS:
            case Token::texWrapT:
            case Token::texture:
            case Token::useGState:
            case Token::vertex:
            case Token::vertexType: parseStatement(); break;
            default: syntaxError();
        }
    }
}

void Parser::parseStatement() {
    // Saved first, because next() replaces the token that tells which statement this is.
    const Token::Kind statement = kind();
    next();
    GeoBuilder& b = builder_;
    // These readers are shared by several statements; rarer argument forms are written in place.
    // Each runs inside parseArgs(), between the parentheses.
    auto number = [this] { return parseNumber(); };
    auto string = [this] { return parseString(); };
    auto boolean = [this] { return parseBool(); };
    auto wrapMode = [this] { return parseWrapMode(); };
    switch (statement) {
        case Token::color: {
            const Vector4T<float> c = parseArgs([this] {
                const Vector3T<float> rgb = parseFloats3();
                // The fourth component is optional: color(1, 0.5, 0) gives {1, 0.5, 0, 1}, and
                // only a further comma makes a number mandatory.
                float alpha = 1;
                if (kind() == Token::Comma) {
                    next();
                    alpha = float(parseNumber());
                }
                return Vector4T<float>{rgb.x, rgb.y, rgb.z, alpha};
            });
            b.color(c);
            break;
        }
        case Token::gsBack: b.gsBack(parseArgs(boolean)); break;
        case Token::gsBackMaterial: b.gsBackMaterial(parseArgs(string)); break;
        case Token::gsFront: b.gsFront(parseArgs(boolean)); break;
        case Token::gsFrontMaterial: b.gsFrontMaterial(parseArgs(string)); break;
        case Token::gsLighting: b.gsLighting(parseArgs(boolean)); break;
        case Token::gsTexture: b.gsTexture(parseArgs(string)); break;
        case Token::gState: b.gState(parseArgs(string)); break;
        case Token::material: b.material(parseArgs(string)); break;
        case Token::mtlAlpha: b.mtlAlpha(parseArgs(number)); break;
        case Token::mtlAmbientColor: b.mtlAmbientColor(parseArgs([this] { return parseNumbers3(); })); break;
        case Token::mtlColorMode: b.mtlColorMode(parseArgs([this] { return parseColorMode(); })); break;
        case Token::mtlDiffuseColor: b.mtlDiffuseColor(parseArgs([this] { return parseNumbers3(); })); break;
        case Token::mtlEmissionColor: b.mtlEmissionColor(parseArgs([this] { return parseNumbers3(); })); break;
        case Token::mtlShininess: b.mtlShininess(parseArgs(number)); break;
        case Token::mtlSpecularColor: b.mtlSpecularColor(parseArgs([this] { return parseNumbers3(); })); break;
        case Token::normal: b.normal(parseArgs([this] { return parseFloats3(); })); break;
        case Token::primType: b.primType(parseArgs([this] { return parsePrimType(); })); break;
        case Token::texCoord: {
            const Vector2T<float> t = parseArgs([this] {
                const double s = parseNumber();
                expect(Token::Comma);
                return Vector2T<float>{float(s), float(parseNumber())};
            });
            b.texCoord(t);
            break;
        }
        case Token::texFilePath: b.texFilePath(parseArgs(string)); break;
        case Token::texMagFilter: b.texMagFilter(parseArgs([this] { return parseMagFilter(); })); break;
        case Token::texMinFilter: b.texMinFilter(parseArgs([this] { return parseMinFilter(); })); break;
        case Token::texWrapR: b.texWrapR(parseArgs(wrapMode)); break;
        case Token::texWrapS: b.texWrapS(parseArgs(wrapMode)); break;
        case Token::texWrapT: b.texWrapT(parseArgs(wrapMode)); break;
        case Token::texture: b.texture(parseArgs(string)); break;
        case Token::useGState: b.useGState(parseArgs(string)); break;
        case Token::vertex: b.vertex(parseArgs([this] { return parseFloats3(); })); break;
        case Token::vertexType: {
            // Carries three flags out of one parseArgs() call. They are read strictly in the order
            // normal, color, texture coordinates, so vertexType(True, False, True) asks for
            // normals and texture coordinates.
            struct Flags {
                bool normal, color, texCoord;
            };
            const Flags f = parseArgs([this] {
                const bool n = parseBool();
                expect(Token::Comma);
                const bool c = parseBool();
                expect(Token::Comma);
                return Flags{n, c, parseBool()};
            });
            b.vertexType(f.normal, f.color, f.texCoord);
            break;
        }
        default: break; // parseScript passes statement keywords only
    }
}

// The kind is copied before next() so that it can be returned. On a mismatch nothing is consumed,
// and the error points at the offending token.
Token::Kind Parser::parseValue(std::initializer_list<Token::Kind> allowed) {
    const Token::Kind k = kind();
    if (std::find(allowed.begin(), allowed.end(), k) == allowed.end()) syntaxError();
    next();
    return k;
}

// Only the two keywords count, in this exact spelling: true, 1 or 0 are rejected.
bool Parser::parseBool() { return parseValue({Token::True, Token::False}) == Token::True; }

double Parser::parseNumber() {
    if (kind() != Token::Number) syntaxError();
    // The token text is a view into the script without a terminating zero, so it is copied into a
    // string before the C-style conversion.
    const double v = strToD(std::string(scanner_.getText(token_)).c_str());
    next();
    return v;
}

std::string Parser::parseString() {
    if (kind() != Token::String) syntaxError();
    const std::string_view text = scanner_.getText(token_);
    // The token text still includes its quotes and backslashes, which are resolved here. This must
    // happen before next() moves the look-ahead on.
    std::string s = unquoteStr(text.data(), text.size());
    next();
    return s;
}

// The numbers are cast straight to the enum, so they must stay in step with Material::ColorMode.
// The default is reached by Off alone, as parseValue() has already refused all other words.
Material::ColorMode Parser::parseColorMode() {
    switch (parseValue(
        {Token::Off, Token::AmbientDiffuse, Token::Ambient, Token::Diffuse, Token::Emission, Token::Specular})) {
        case Token::AmbientDiffuse: return Material::ColorMode(1);
        case Token::Ambient: return Material::ColorMode(2);
        case Token::Diffuse: return Material::ColorMode(3);
        case Token::Emission: return Material::ColorMode(4);
        case Token::Specular: return Material::ColorMode(5);
        default: return Material::ColorMode(0);
    }
}

// Repeat is the word that ends in the default and gives 0.
Texture::WrapMode Parser::parseWrapMode() {
    // 1 (plain clamping) has no keyword.
    switch (parseValue(
        {Token::Repeat, Token::ClampToEdge, Token::ClampToBorder, Token::MirroredRepeat, Token::MirrorClampToEdge})) {
        case Token::ClampToEdge: return Texture::WrapMode(2);
        case Token::ClampToBorder: return Texture::WrapMode(3);
        case Token::MirroredRepeat: return Texture::WrapMode(4);
        case Token::MirrorClampToEdge: return Texture::WrapMode(5);
        default: return Texture::WrapMode(0);
    }
}

// Takes just two of the six words that parseMinFilter() takes: a mipmap word here is a syntax
// error.
Texture::FilterMode Parser::parseMagFilter() {
    return Texture::FilterMode(parseValue({Token::Nearest, Token::Linear}) == Token::Linear ? 1 : 0);
}

// Nearest falls to the default, 0. The first two values agree with those of parseMagFilter().
Texture::FilterMode Parser::parseMinFilter() {
    switch (parseValue({Token::Nearest, Token::Linear, Token::NearestMipMapNearest, Token::LinearMipMapNearest,
                        Token::NearestMipMapLinear, Token::LinearMipMapLinear})) {
        case Token::Linear: return Texture::FilterMode(1);
        case Token::NearestMipMapNearest: return Texture::FilterMode(2);
        case Token::LinearMipMapNearest: return Texture::FilterMode(3);
        case Token::NearestMipMapLinear: return Texture::FilterMode(4);
        case Token::LinearMipMapLinear: return Texture::FilterMode(5);
        default: return Texture::FilterMode(0);
    }
}

// Yields one of the three kinds, so the range check in GeoBuilder::primType() cannot fail for a
// script.
unsigned Parser::parsePrimType() {
    switch (parseValue({Token::Points, Token::Lines, Token::Triangles})) {
        case Token::Points: return BodyProto::Points;
        case Token::Lines: return BodyProto::Lines;
        default: return BodyProto::Triangles;
    }
}

} // namespace detail

void compile(const std::string& text, const FilePos& pos, GeoBuilder& builder, ErrorManager& errors,
             Progress& progress) {
    // A position without a file gives an empty name. It is taken outside the try block because the
    // last handler needs it.
    const std::string fileName = pos.file ? pos.file->path : std::string();
    try {
        detail::Parser parser(text, pos, builder, progress);
        parser.next();
        parser.parseScript();
    } catch (const Abort&) {
        // Must have its own handler: otherwise the catch-all below would turn a cancelled run into
        // a reported load error, and the caller would not learn of the abort.
        throw;
    } catch (const Ko::Error& e) {
        // Covers syntax errors from both scanner and parser, as well as range errors thrown by the
        // builder.
        errors.add(e);
    } catch (...) {
        // The text is read from memory, so no stream can fail; what is left
        // is running out of memory.
        errors.add(ErrorLoadFile(fileName, getLocText(_ErrorUnknown)));
    }
}

} // namespace Ko::Tesu::Kest::GeoScript

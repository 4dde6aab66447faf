/*
 * Builds the lexer's token values and maps a token kind back to its fixed text. A kind below
 * `IntLit` is an index into the spelling table, so the table's order and the numbering of the
 * kinds must change together. Kinds from `IntLit` upward have no fixed spelling.
 */
#include <koTesuSim/actionscript/Token.h>

#include <array>
#include <utility>

namespace Ko::Tesu::Sim::ActionScript {

namespace {

// Single characters take 0 to 26, two-character symbols 27 to 42 and words start at 43, so kind 44
// is "back". Leaving an entry out still compiles: later ones shift down and the last slot becomes
// null.
constexpr std::array<const char*, Token::IntLit> spellings = {
    "!",    "#",      "$",      "%",      "&",         "(",      ")",       "*",      "+",      ",",       "-",
    ".",    "/",      ":",      ";",      "<",         "=",      ">",       "?",      "@",      "[",       "]",
    "^",    "{",      "|",      "}",      "~",         "!=",     "$$",      "&&",     "++",     "->",      "<-",
    "<<",   "<=",     "<>",     "==",     "=>",        "><",     ">=",      ">>",     "^^",     "||",      "and",
    "back", "bind",   "bitand", "bitnot", "bitor",     "bitxor", "body",    "bool",   "buffer", "card",    "cat",
    "ctrl", "debug",  "double", "else",   "false",     "filter", "float",   "fold",   "from",   "front",   "func",
    "head", "if",     "int16",  "int32",  "int64",     "int8",   "joint",   "map",    "mat4x4", "mat4x4f", "mod",
    "node", "none",   "not",    "object", "operation", "or",     "portdrv", "quat",   "quatf",  "sensor",  "shl",
    "shr",  "string", "tail",   "this",   "true",      "type",   "uint16",  "uint32", "uint64", "uint8",   "var",
    "vec2", "vec2f",  "vec3",   "vec3f",  "vec4",      "vec4f",  "with"};

} // namespace

Token::Token(std::uint32_t aLine, std::uint32_t aCol, std::int32_t aKind, std::string aText)
    : line(aLine), col(aCol), text(std::move(aText)), kind(aKind) {}

Token::~Token() = default;

const char* Token::getSpelling(std::int32_t k) noexcept {
    // The sign is tested before the cast, as a negative kind would turn into a huge index.
    return k >= 0 && k < IntLit ? spellings[static_cast<std::size_t>(k)] : nullptr;
}

} // namespace Ko::Tesu::Sim::ActionScript

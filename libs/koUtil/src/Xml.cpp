/*
 * Escapes and unescapes XML text, checks names and values, and translates between HTML entity
 * names, numeric references and code points. One sorted table serves all name lookups: findEntity
 * searches it by name, and unicodeToHtmlEntity indexes it by code point. The public functions
 * mostly come in a NUL-terminated and a counted form that share one worker; in the counted escape
 * and unescape forms a zero is data, in the others it ends the text. Workers stop at the first
 * input they cannot handle and report that place through end, so a caller sees how much was
 * converted.
 */
#include <koUtil/Xml.h>

#include <koUtil/Unicode.h>

#include "Ascii.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace Ko {

namespace {

// ---- UTF-8 decoding ----------------------------------------------------------

// Decodes one character within n bytes and refuses what the shape-only
// decoder lets through but no UTF-8 reader accepts: overlong forms. Surrogates
// and values above U+10FFFF are left to the character checks. Returns the
// number of bytes consumed, 0 when there is no well-formed character.
size_t decodeStrict(const char* s, size_t n, uint32_t& cp) {
    size_t len = 0;
    cp = utf8ToUnicode(s, n, len);
    if (len == 0) return 0;
    // The smallest value that needs this many bytes. C0 BC decodes to 0x3C, a '<' in two bytes,
    // and is refused because 0x3C is below 0x80.
    const uint32_t shortest = len == 1 ? 0 : len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < shortest) return 0;
    return len;
}

// The same on a NUL-terminated text (a cut sequence meets the NUL and fails).
size_t decodeStrict(const char* s, uint32_t& cp) {
    // No sequence is longer than 4 bytes and the NUL stops every sequence, so
    // looking at up to 4 bytes never reads past the terminator.
    size_t avail = 0;
    while (avail < 4 && s[avail] != '\0') ++avail;
    return decodeStrict(s, avail, cp);
}

// Both ends of a range are inclusive, and the ranges need no particular order.
bool inRanges(uint32_t cp, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    for (const auto& r : ranges)
        if (cp >= r.first && cp <= r.second) return true;
    return false;
}

// The colon is decided first because only the caller knows whether prefixed names are acceptable.
// The gaps between the ranges matter: 0xD7 and 0xF7, the multiplication and division signs, are
// not letters, and the surrogates fall between 0xD7FF and 0xF900.
bool isNameStartChar(uint32_t cp, bool colonAllowed) {
    if (cp == ':') return colonAllowed;
    return cp == '_' || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
           inRanges(cp, {{0xC0, 0xD6},
                         {0xD8, 0xF6},
                         {0xF8, 0x2FF},
                         {0x370, 0x37D},
                         {0x37F, 0x1FFF},
                         {0x200C, 0x200D},
                         {0x2070, 0x218F},
                         {0x2C00, 0x2FEF},
                         {0x3001, 0xD7FF},
                         {0xF900, 0xFDCF},
                         {0xFDF0, 0xFFFD},
                         {0x10000, 0xEFFFF}});
}

// Accepts what may start a name plus characters allowed only after the first, such as digits, '-'
// and '.'. So "a1" is a name while "1a" is not.
bool isNameChar(uint32_t cp, bool colonAllowed) {
    return isNameStartChar(cp, colonAllowed) || cp == '-' || cp == '.' || (cp >= '0' && cp <= '9') || cp == 0xB7 ||
           inRanges(cp, {{0x300, 0x36F}, {0x203F, 0x2040}});
}

using Ascii::hexValue;

// ---- entity table --------------------------------------------------------------

struct Entity {
    const char* name; // with its delimiters
    uint32_t codePoint;
    const char* xml; // decimal character reference, or the name for XML's own five
};

// HTML 4.01 character entity references and "&apos;", sorted by name bytewise.
constexpr Entity entities[] = {
    {"&AElig;", 198, "&#198;"},    {"&Aacute;", 193, "&#193;"},    {"&Acirc;", 194, "&#194;"},
    {"&Agrave;", 192, "&#192;"},   {"&Alpha;", 913, "&#913;"},     {"&Aring;", 197, "&#197;"},
    {"&Atilde;", 195, "&#195;"},   {"&Auml;", 196, "&#196;"},      {"&Beta;", 914, "&#914;"},
    {"&Ccedil;", 199, "&#199;"},   {"&Chi;", 935, "&#935;"},       {"&Dagger;", 8225, "&#8225;"},
    {"&Delta;", 916, "&#916;"},    {"&ETH;", 208, "&#208;"},       {"&Eacute;", 201, "&#201;"},
    {"&Ecirc;", 202, "&#202;"},    {"&Egrave;", 200, "&#200;"},    {"&Epsilon;", 917, "&#917;"},
    {"&Eta;", 919, "&#919;"},      {"&Euml;", 203, "&#203;"},      {"&Gamma;", 915, "&#915;"},
    {"&Iacute;", 205, "&#205;"},   {"&Icirc;", 206, "&#206;"},     {"&Igrave;", 204, "&#204;"},
    {"&Iota;", 921, "&#921;"},     {"&Iuml;", 207, "&#207;"},      {"&Kappa;", 922, "&#922;"},
    {"&Lambda;", 923, "&#923;"},   {"&Mu;", 924, "&#924;"},        {"&Ntilde;", 209, "&#209;"},
    {"&Nu;", 925, "&#925;"},       {"&OElig;", 338, "&#338;"},     {"&Oacute;", 211, "&#211;"},
    {"&Ocirc;", 212, "&#212;"},    {"&Ograve;", 210, "&#210;"},    {"&Omega;", 937, "&#937;"},
    {"&Omicron;", 927, "&#927;"},  {"&Oslash;", 216, "&#216;"},    {"&Otilde;", 213, "&#213;"},
    {"&Ouml;", 214, "&#214;"},     {"&Phi;", 934, "&#934;"},       {"&Pi;", 928, "&#928;"},
    {"&Prime;", 8243, "&#8243;"},  {"&Psi;", 936, "&#936;"},       {"&Rho;", 929, "&#929;"},
    {"&Scaron;", 352, "&#352;"},   {"&Sigma;", 931, "&#931;"},     {"&THORN;", 222, "&#222;"},
    {"&Tau;", 932, "&#932;"},      {"&Theta;", 920, "&#920;"},     {"&Uacute;", 218, "&#218;"},
    {"&Ucirc;", 219, "&#219;"},    {"&Ugrave;", 217, "&#217;"},    {"&Upsilon;", 933, "&#933;"},
    {"&Uuml;", 220, "&#220;"},     {"&Xi;", 926, "&#926;"},        {"&Yacute;", 221, "&#221;"},
    {"&Yuml;", 376, "&#376;"},     {"&Zeta;", 918, "&#918;"},      {"&aacute;", 225, "&#225;"},
    {"&acirc;", 226, "&#226;"},    {"&acute;", 180, "&#180;"},     {"&aelig;", 230, "&#230;"},
    {"&agrave;", 224, "&#224;"},   {"&alefsym;", 8501, "&#8501;"}, {"&alpha;", 945, "&#945;"},
    {"&amp;", 38, "&amp;"},        {"&and;", 8743, "&#8743;"},     {"&ang;", 8736, "&#8736;"},
    {"&apos;", 39, "&apos;"},      {"&aring;", 229, "&#229;"},     {"&asymp;", 8776, "&#8776;"},
    {"&atilde;", 227, "&#227;"},   {"&auml;", 228, "&#228;"},      {"&bdquo;", 8222, "&#8222;"},
    {"&beta;", 946, "&#946;"},     {"&brvbar;", 166, "&#166;"},    {"&bull;", 8226, "&#8226;"},
    {"&cap;", 8745, "&#8745;"},    {"&ccedil;", 231, "&#231;"},    {"&cedil;", 184, "&#184;"},
    {"&cent;", 162, "&#162;"},     {"&chi;", 967, "&#967;"},       {"&circ;", 710, "&#710;"},
    {"&clubs;", 9827, "&#9827;"},  {"&cong;", 8773, "&#8773;"},    {"&copy;", 169, "&#169;"},
    {"&crarr;", 8629, "&#8629;"},  {"&cup;", 8746, "&#8746;"},     {"&curren;", 164, "&#164;"},
    {"&dArr;", 8659, "&#8659;"},   {"&dagger;", 8224, "&#8224;"},  {"&darr;", 8595, "&#8595;"},
    {"&deg;", 176, "&#176;"},      {"&delta;", 948, "&#948;"},     {"&diams;", 9830, "&#9830;"},
    {"&divide;", 247, "&#247;"},   {"&eacute;", 233, "&#233;"},    {"&ecirc;", 234, "&#234;"},
    {"&egrave;", 232, "&#232;"},   {"&empty;", 8709, "&#8709;"},   {"&emsp;", 8195, "&#8195;"},
    {"&ensp;", 8194, "&#8194;"},   {"&epsilon;", 949, "&#949;"},   {"&equiv;", 8801, "&#8801;"},
    {"&eta;", 951, "&#951;"},      {"&eth;", 240, "&#240;"},       {"&euml;", 235, "&#235;"},
    {"&euro;", 8364, "&#8364;"},   {"&exist;", 8707, "&#8707;"},   {"&fnof;", 402, "&#402;"},
    {"&forall;", 8704, "&#8704;"}, {"&frac12;", 189, "&#189;"},    {"&frac14;", 188, "&#188;"},
    {"&frac34;", 190, "&#190;"},   {"&frasl;", 8260, "&#8260;"},   {"&gamma;", 947, "&#947;"},
    {"&ge;", 8805, "&#8805;"},     {"&gt;", 62, "&gt;"},           {"&hArr;", 8660, "&#8660;"},
    {"&harr;", 8596, "&#8596;"},   {"&hearts;", 9829, "&#9829;"},  {"&hellip;", 8230, "&#8230;"},
    {"&iacute;", 237, "&#237;"},   {"&icirc;", 238, "&#238;"},     {"&iexcl;", 161, "&#161;"},
    {"&igrave;", 236, "&#236;"},   {"&image;", 8465, "&#8465;"},   {"&infin;", 8734, "&#8734;"},
    {"&int;", 8747, "&#8747;"},    {"&iota;", 953, "&#953;"},      {"&iquest;", 191, "&#191;"},
    {"&isin;", 8712, "&#8712;"},   {"&iuml;", 239, "&#239;"},      {"&kappa;", 954, "&#954;"},
    {"&lArr;", 8656, "&#8656;"},   {"&lambda;", 955, "&#955;"},    {"&lang;", 9001, "&#9001;"},
    {"&laquo;", 171, "&#171;"},    {"&larr;", 8592, "&#8592;"},    {"&lceil;", 8968, "&#8968;"},
    {"&ldquo;", 8220, "&#8220;"},  {"&le;", 8804, "&#8804;"},      {"&lfloor;", 8970, "&#8970;"},
    {"&lowast;", 8727, "&#8727;"}, {"&loz;", 9674, "&#9674;"},     {"&lrm;", 8206, "&#8206;"},
    {"&lsaquo;", 8249, "&#8249;"}, {"&lsquo;", 8216, "&#8216;"},   {"&lt;", 60, "&lt;"},
    {"&macr;", 175, "&#175;"},     {"&mdash;", 8212, "&#8212;"},   {"&micro;", 181, "&#181;"},
    {"&middot;", 183, "&#183;"},   {"&minus;", 8722, "&#8722;"},   {"&mu;", 956, "&#956;"},
    {"&nabla;", 8711, "&#8711;"},  {"&nbsp;", 160, "&#160;"},      {"&ndash;", 8211, "&#8211;"},
    {"&ne;", 8800, "&#8800;"},     {"&ni;", 8715, "&#8715;"},      {"&not;", 172, "&#172;"},
    {"&notin;", 8713, "&#8713;"},  {"&nsub;", 8836, "&#8836;"},    {"&ntilde;", 241, "&#241;"},
    {"&nu;", 957, "&#957;"},       {"&oacute;", 243, "&#243;"},    {"&ocirc;", 244, "&#244;"},
    {"&oelig;", 339, "&#339;"},    {"&ograve;", 242, "&#242;"},    {"&oline;", 8254, "&#8254;"},
    {"&omega;", 969, "&#969;"},    {"&omicron;", 959, "&#959;"},   {"&oplus;", 8853, "&#8853;"},
    {"&or;", 8744, "&#8744;"},     {"&ordf;", 170, "&#170;"},      {"&ordm;", 186, "&#186;"},
    {"&oslash;", 248, "&#248;"},   {"&otilde;", 245, "&#245;"},    {"&otimes;", 8855, "&#8855;"},
    {"&ouml;", 246, "&#246;"},     {"&para;", 182, "&#182;"},      {"&part;", 8706, "&#8706;"},
    {"&permil;", 8240, "&#8240;"}, {"&perp;", 8869, "&#8869;"},    {"&phi;", 966, "&#966;"},
    {"&pi;", 960, "&#960;"},       {"&piv;", 982, "&#982;"},       {"&plusmn;", 177, "&#177;"},
    {"&pound;", 163, "&#163;"},    {"&prime;", 8242, "&#8242;"},   {"&prod;", 8719, "&#8719;"},
    {"&prop;", 8733, "&#8733;"},   {"&psi;", 968, "&#968;"},       {"&quot;", 34, "&quot;"},
    {"&rArr;", 8658, "&#8658;"},   {"&radic;", 8730, "&#8730;"},   {"&rang;", 9002, "&#9002;"},
    {"&raquo;", 187, "&#187;"},    {"&rarr;", 8594, "&#8594;"},    {"&rceil;", 8969, "&#8969;"},
    {"&rdquo;", 8221, "&#8221;"},  {"&real;", 8476, "&#8476;"},    {"&reg;", 174, "&#174;"},
    {"&rfloor;", 8971, "&#8971;"}, {"&rho;", 961, "&#961;"},       {"&rlm;", 8207, "&#8207;"},
    {"&rsaquo;", 8250, "&#8250;"}, {"&rsquo;", 8217, "&#8217;"},   {"&sbquo;", 8218, "&#8218;"},
    {"&scaron;", 353, "&#353;"},   {"&sdot;", 8901, "&#8901;"},    {"&sect;", 167, "&#167;"},
    {"&shy;", 173, "&#173;"},      {"&sigma;", 963, "&#963;"},     {"&sigmaf;", 962, "&#962;"},
    {"&sim;", 8764, "&#8764;"},    {"&spades;", 9824, "&#9824;"},  {"&sub;", 8834, "&#8834;"},
    {"&sube;", 8838, "&#8838;"},   {"&sum;", 8721, "&#8721;"},     {"&sup1;", 185, "&#185;"},
    {"&sup2;", 178, "&#178;"},     {"&sup3;", 179, "&#179;"},      {"&sup;", 8835, "&#8835;"},
    {"&supe;", 8839, "&#8839;"},   {"&szlig;", 223, "&#223;"},     {"&tau;", 964, "&#964;"},
    {"&there4;", 8756, "&#8756;"}, {"&theta;", 952, "&#952;"},     {"&thetasym;", 977, "&#977;"},
    {"&thinsp;", 8201, "&#8201;"}, {"&thorn;", 254, "&#254;"},     {"&tilde;", 732, "&#732;"},
    {"&times;", 215, "&#215;"},    {"&trade;", 8482, "&#8482;"},   {"&uArr;", 8657, "&#8657;"},
    {"&uacute;", 250, "&#250;"},   {"&uarr;", 8593, "&#8593;"},    {"&ucirc;", 251, "&#251;"},
    {"&ugrave;", 249, "&#249;"},   {"&uml;", 168, "&#168;"},       {"&upsih;", 978, "&#978;"},
    {"&upsilon;", 965, "&#965;"},  {"&uuml;", 252, "&#252;"},      {"&weierp;", 8472, "&#8472;"},
    {"&xi;", 958, "&#958;"},       {"&yacute;", 253, "&#253;"},    {"&yen;", 165, "&#165;"},
    {"&yuml;", 255, "&#255;"},     {"&zeta;", 950, "&#950;"},      {"&zwj;", 8205, "&#8205;"},
    {"&zwnj;", 8204, "&#8204;"},
};
// Catches a row lost or added by accident: the 252 entities of HTML 4.01 plus "&apos;". It does
// not check the order, which the binary search in findEntity depends on.
static_assert(std::size(entities) == 253);

// Looks up a name given with its '&' and ';', case-sensitively, and returns null when there is no
// exact match. The name need not be terminated, because its length is passed along; this lets
// callers point straight into a longer text.
const Entity* findEntity(const char* name, size_t length) {
    auto less = [](const Entity& e, std::pair<const char*, size_t> key) {
        size_t const n = std::strlen(e.name);
        int const c = std::memcmp(e.name, key.first, std::min(n, key.second));
        // When one name is a prefix of the other, the shorter sorts first. The ';' is part of the
        // comparison, which is why "&sup1;" stands before "&sup;" in the table: '1' is less than
        // ';' bytewise.
        return c < 0 || (c == 0 && n < key.second);
    };
    const auto key = std::make_pair(name, length);
    const auto* it = std::lower_bound(std::begin(entities), std::end(entities), key, less);
    // The search only yields the first entry not less than the key, so equality has to be tested
    // here. For "&pi" it lands on "&pi;", and the length tells them apart.
    if (it != std::end(entities) && std::strlen(it->name) == length && std::memcmp(it->name, name, length) == 0)
        return it;
    return nullptr;
}

// ---- references ----------------------------------------------------------------

// Bytes of the longest entity name, delimiters included.
constexpr size_t maxEntityName = [] {
    // Computed at compile time, so a longer entry added to the table raises the search limit by
    // itself. At present "&thetasym;" sets it to 10. char_traits is used because std::strlen is
    // not constexpr.
    size_t longest = 0;
    for (const auto& e : entities) longest = std::max(longest, std::char_traits<char>::length(e.name));
    return longest;
}();

// The length argument of the NUL-terminated forms: the readers stop at the
// terminator themselves, so the text need not be measured first.
constexpr size_t untilNul = ~size_t(0);

// Reads "&name;" or "&#digits;" / "&#xhex;" within length bytes. Returns the
// number of bytes of the reference (0 when there is none) and its code point.
size_t readReference(const char* text, size_t length, bool zeroAllowed, uint32_t& cp) {
    // Cleared first, so that every failing return leaves zero in cp.
    cp = 0;
    // With untilNul the length test is no limit, but after an '&' the next byte is at worst the
    // terminator, so text[1] can still be read.
    if (length < 2 || text[0] != '&') return 0;
    if (text[1] != '#') {
        // A named reference: up to and including the next ';'. No entry is
        // longer than maxEntityName, so the search need not go further.
        for (size_t i = 1; i < length && i < maxEntityName && text[i] != '\0'; ++i) {
            if (text[i] == ';') {
                // The slice passed on includes both delimiters, as the table stores them. An
                // unknown name makes the whole reference fail rather than yield a partial result.
                const Entity* e = findEntity(text, i + 1);
                if (!e) return 0;
                cp = e->codePoint;
                return i + 1;
            }
        }
        return 0;
    }
    size_t i = 2;
    unsigned base = 10;
    if (i < length && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    }
    const size_t first = i;
    uint64_t value = 0;
    for (; i < length; ++i) {
        // One digit reader serves both bases. In "&#1a;" the 'a' has value 10, which is not below
        // base 10, so the loop ends there and the check for ';' fails.
        const int d = hexValue(text[i]);
        if (d < 0 || unsigned(d) >= base) break;
        value = value * base + unsigned(d);
        // Tested after each digit, so the value before a multiplication is at most 0xFFFFFFFF and
        // 64 bits cannot overflow, however many digits follow. Values above 0x10FFFF still pass
        // here; the limit is only that the result fits into cp.
        if (value > 0xFFFFFFFFu) return 0;
    }
    // Demands at least one digit and the closing ';': "&#;", "&#x;" and "&#65" are all no
    // references.
    if (i == first || i >= length || text[i] != ';') return 0;
    // In NUL-terminated forms a zero would be indistinguishable from the end of the text, so
    // "&#0;" is accepted only on request.
    if (value == 0 && !zeroAllowed) return 0;
    cp = static_cast<uint32_t>(value);
    return i + 1;
}

// A null text counts as empty here; the workers then return an empty string with a null end.
size_t boundedLength(const char* text) { return text ? std::strlen(text) : 0; }

// Escapes within length bytes; nulAsReference selects the counted form.
std::string toXml(const char* text, size_t length, const char*& end, bool nulAsReference) {
    std::string out;
    end = text;
    if (!text) return out;
    size_t i = 0;
    while (i < length) {
        if (text[i] == '\0') {
            // In the counted form a NUL is ordinary content and is written as a reference, which
            // the counted unescapeXmlAttr turns back into a zero byte.
            if (!nulAsReference) break;
            out += "&#0;";
            ++i;
            continue;
        }
        size_t len = 0;
        // Passing the remaining length makes a sequence cut off by the end of the buffer fail.
        // Escaping then stops in front of it, and what was written so far is returned.
        const uint32_t cp = utf8ToUnicode(text + i, length - i, len);
        if (len == 0) break;
        switch (cp) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                // Only printable ASCII goes out unchanged, so the result is pure ASCII. Tabs and
                // line breaks become references too: a line feed is written as "&#xA;".
                if (cp >= 0x20 && cp <= 0x7E) {
                    out += char(cp);
                } else {
                    static const char digits[] = "0123456789ABCDEF";
                    // A four-byte sequence carries 21 bits, thus at most six hex digits. They are
                    // collected lowest first and copied out in reverse: 0xE9 stores '9', then 'E',
                    // and gives "&#xE9;".
                    char buf[8];
                    int n = 0;
                    uint32_t v = cp;
                    do {
                        buf[n++] = digits[v & 0xF];
                        v >>= 4;
                    } while (v);
                    out += "&#x";
                    while (n) out += buf[--n];
                    out += ';';
                }
        }
        i += len;
    }
    // Equals text + length only if everything was escaped; otherwise it marks the NUL or the
    // sequence that stopped the loop.
    end = text + i;
    return out;
}

// The character test is a template argument, so both public checks share this loop. Each character
// must decode strictly and pass Check; a NUL anywhere within length fails.
template <bool (*Check)(unsigned int)>
bool isXmlValue(const char* text, size_t length) {
    // Comes before the null test on purpose: an empty value is valid even when text is null.
    if (length == 0) return true;
    if (!text) return false;
    size_t i = 0;
    while (i < length) {
        if (text[i] == '\0') return false;
        uint32_t cp = 0;
        const size_t len = decodeStrict(text + i, length - i, cp);
        if (len == 0 || !Check(cp)) return false;
        i += len;
    }
    return true;
}

// Replaces references by their UTF-8 bytes. With zeroAllowed the text is purely length-bound and
// may hold NULs, both raw and as "&#0;"; without it a raw NUL ends the text and a zero reference
// stops the conversion.
std::string unescape(const char* text, size_t length, const char*& end, bool zeroAllowed) {
    std::string out;
    end = text;
    if (!text) return out;
    size_t i = 0;
    while (i < length && (zeroAllowed || text[i] != '\0')) {
        // Bytes are copied without decoding, so malformed UTF-8 passes through unchanged. Looking
        // for '&' bytewise is enough, because the bytes of a multi-byte sequence are all 0x80 or
        // above.
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        uint32_t cp = 0;
        const size_t n = readReference(text + i, length - i, zeroAllowed, cp);
        // A lone '&' or an unknown reference ends the work, with end left on that '&'. "a&amp;b&x"
        // gives "a&b" and end points at "&x".
        if (n == 0) break;
        // A reference above 0x10FFFF adds nothing here, since unicodeToUtf8 returns an empty
        // string for it, but its text is still consumed.
        out += unicodeToUtf8(cp);
        i += n;
    }
    end = text + i;
    return out;
}

} // namespace

// Accepts a complete, terminated name; null, an empty text and malformed UTF-8 are refused.
bool isXmlTag(const char* text, bool colonAllowed) {
    if (!text || !*text) return false;
    // Names beginning with "xml" in any case are reserved by the XML standard, so "XmlData" fails
    // as well. The tests run left to right and stop at the first mismatch, which keeps a short
    // text from being read past its terminator.
    if (Ascii::toLower(text[0]) == 'x' && Ascii::toLower(text[1]) == 'm' && Ascii::toLower(text[2]) == 'l')
        return false;
    bool first = true;
    for (const char* p = text; *p;) {
        uint32_t cp = 0;
        const size_t len = decodeStrict(p, cp);
        if (len == 0) return false;
        // The first character follows the narrower rule; the flag is cleared after it, and the
        // rest may also be digits, '-' or '.'.
        if (first ? !isNameStartChar(cp, colonAllowed) : !isNameChar(cp, colonAllowed)) return false;
        first = false;
        p += len;
    }
    return true;
}

// Stops at the terminator; the counted overload below instead writes embedded NULs as "&#0;".
std::string utf8ToXml(const char* text, const char*& end) { return toXml(text, boundedLength(text), end, false); }

std::string utf8ToXml(const char* text, size_t length, const char*& end) { return toXml(text, length, end, true); }

// The Char production of XML 1.0: tab, line feed and carriage return are the only controls below
// 0x20, and surrogates, 0xFFFE and 0xFFFF are left out.
bool isValidXmlChar(unsigned int cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// A stricter choice than isValidXmlChar, which it calls first: it also drops characters that XML
// permits but discourages.
bool isGoodXmlChar(unsigned int cp) {
    if (!isValidXmlChar(cp)) return false;
    // DEL and the C1 controls go, except 0x85, the next-line character, which is why the range is
    // split around it. 0xFDD0 to 0xFDEF are noncharacters.
    if ((cp >= 0x7F && cp <= 0x84) || (cp >= 0x86 && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF)) return false;
    // Refuses the last two code points of every plane. 0x1FFFE and 0x1FFFF both leave 0xFFFE under
    // the mask, which ignores the plane and the lowest bit.
    return (cp & 0xFFFE) != 0xFFFE;
}

bool isValidXmlValue(const char* text, size_t length) { return isXmlValue<isValidXmlChar>(text, length); }

bool isGoodXmlValue(const char* text, size_t length) { return isXmlValue<isGoodXmlChar>(text, length); }

// Reads one reference, named or numeric, at the very start of text. On failure it returns 0 with
// end equal to text; since zero references are refused here, a 0 result always means failure.
unsigned int htmlEntityToUnicode(const char* text, const char*& end) {
    end = text;
    if (!text) return 0;
    uint32_t cp = 0;
    const size_t n = readReference(text, untilNul, false, cp);
    end = text + n;
    return cp;
}

// Here "&#0;" is valid and also returns 0, so only end tells it from a failure: it moves four
// bytes on success and stays at text otherwise.
unsigned int htmlEntityToUnicode(const char* text, size_t length, const char*& end) {
    end = text;
    if (!text) return 0;
    uint32_t cp = 0;
    const size_t n = readReference(text, length, true, cp);
    end = text + n;
    return cp;
}

// The whole string has to be one name with its delimiters, as in "&eacute;", which gives "&#233;".
// The result points into the static table and must not be freed.
const char* htmlEntityToXml(const char* name) {
    if (!name) return nullptr;
    const Entity* e = findEntity(name, std::strlen(name));
    return e ? e->xml : nullptr;
}

// Takes the name from the start of a longer text, up to the first ';'. Numeric references are not
// in the table and give null. end moves behind the ';' only when the name is known.
const char* htmlEntityToXml(const char* text, const char*& end) {
    end = text;
    if (!text || text[0] != '&') return nullptr;
    const char* semicolon = std::strchr(text, ';');
    if (!semicolon) return nullptr;
    const size_t length = size_t(semicolon - text) + 1;
    const Entity* e = findEntity(text, length);
    if (!e) return nullptr;
    end = text + length;
    return e->xml;
}

// The reverse direction, for numeric references only, decimal or hexadecimal: "&#233;" and
// "&#xE9;" both give "&eacute;". A valid reference without a name, such as "&#65;", returns null
// and leaves end at text, so the caller can copy it unchanged.
const char* xmlEntityToHtml(const char* text, const char*& end) {
    end = text;
    if (!text || text[0] != '&' || text[1] != '#') return nullptr;
    uint32_t cp = 0;
    const size_t n = readReference(text, untilNul, false, cp);
    if (n == 0) return nullptr;
    const char* name = unicodeToHtmlEntity(cp);
    if (name) end = text + n;
    return name;
}

// Returns the name with its delimiters, or null when the code point has none. The pointer refers
// to the static table, so it stays valid for the whole run.
const char* unicodeToHtmlEntity(unsigned int codePoint) {
    // Built on first use; the first call is made before threads share it.
    static const std::map<uint32_t, const char*> byCodePoint = [] {
        std::map<uint32_t, const char*> m;
        // emplace keeps the first entry for a code point, so if two names ever shared one, the
        // bytewise smaller name would win.
        for (const auto& e : entities) m.emplace(e.codePoint, e.name);
        return m;
    }();
    auto it = byCodePoint.find(codePoint);
    return it == byCodePoint.end() ? nullptr : it->second;
}

// Undoes utf8ToXml for terminated text, and also understands the HTML names in the table and
// decimal references.
std::string unescapeXmlAttr(const char* text, const char*& end) {
    return unescape(text, boundedLength(text), end, false);
}

// The length alone bounds this form, so the result may contain zero bytes; use its size rather
// than treating it as a C string.
std::string unescapeXmlAttr(const char* text, size_t length, const char*& end) {
    return unescape(text, length, end, true);
}

} // namespace Ko

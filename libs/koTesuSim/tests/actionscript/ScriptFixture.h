// What the action-script tests compile against: a manager with the built-in
// library, a sink and a source reference at line 1, column 0 of no file.
#pragma once

#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/actionscript/Parser.h>
#include <koTesuSim/core/Error.h>

#include "koTest/Sanitizers.h"
#include "support/SimSink.h"
#include "support/TestStates.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::ActionScript::TestSupport {

/// The thread stack that the deepest nesting a text may have must fit in:
/// 2 MB, 8 MB under the sanitizers.
#if defined(KO_TEST_ASAN) || defined(KO_TEST_TSAN)
inline constexpr std::size_t SmallStack = 8u << 20;
#else
inline constexpr std::size_t SmallStack = 2u << 20;
#endif

/// A token as the tests compare it.
struct Tok {
    std::int32_t kind;
    std::string text;
    std::uint32_t line, col;
    bool operator==(const Tok&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << "(" << t.kind << " '" << t.text << "' " << t.line << ":" << t.col << ")";
}

struct ScriptFixture {
    Sim::TestSupport::TestManager manager{1};
    Sim::TestSupport::SimSink sink;
    SrcRef start{RefT<Ko::Kest::Object>(), std::string(), FilePos({}, 1, 0)};
    Context context{manager, start};

    /// Every token of `text` up to and including the end token.
    std::vector<Tok> scanAll(const std::string& text) {
        std::istringstream in(text);
        return scanAll(in);
    }
    std::vector<Tok> scanAll(std::istream& in) {
        Parser parser(in, start, context, sink.errors, sink.progress);
        std::vector<Tok> toks;
        do {
            parser.nextToken();
            const Token& t = *parser.getToken();
            toks.push_back({t.kind, t.text, t.line, t.col});
        } while (toks.back().kind != Token::End);
        return toks;
    }
};

} // namespace Ko::Tesu::Sim::ActionScript::TestSupport

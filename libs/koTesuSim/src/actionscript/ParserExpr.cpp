// The expression rules of the parser and their actions.
#include <koTesuSim/actionscript/Parser.h>

#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/Expr.h>

namespace Ko::Tesu::Sim::ActionScript {

RefT<Expr> Parser::parseExprInput() {
    nextToken();
    throwSyntax(token_);
}

} // namespace Ko::Tesu::Sim::ActionScript

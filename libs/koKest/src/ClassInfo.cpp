/*
 * Answers questions about inheritance by following the base pointers from a class up to its root.
 * Nothing is cached or changed.
 */
#include <koKest/ClassInfo.h>

#include <cstddef>

namespace Ko::Kest {

bool ClassInfo::isType(const ClassInfo& other) const {
    for (const ClassInfo* info = this; info; info = info->base)
        if (info == &other) return true;
    return false;
}

// Compares names along the chain, where the other overload compares the addresses of the class
// infos.
bool ClassInfo::isType(std::string_view text) const {
    for (const ClassInfo* info = this; info; info = info->base)
        if (std::string_view(info->name) == text) return true;
    return false;
}

namespace {

constexpr std::size_t MaxChain = 32;

// Fills the chain leaf first, so the root ends up at index n - 1.
std::size_t collectChain(const ClassInfo* info, const ClassInfo* (&chain)[MaxChain]) {
    std::size_t n = 0;
    for (; info && n < MaxChain; info = info->base) chain[n++] = info;
    return n;
}

} // namespace

const ClassInfo* findCommon(const ClassInfo* a, const ClassInfo* b) {
    if (!a || !b) return nullptr;
    const ClassInfo* chainA[MaxChain];
    const ClassInfo* chainB[MaxChain];
    std::size_t na = collectChain(a, chainA);
    std::size_t nb = collectChain(b, chainB);
    // Walk both chains from their roots towards the leaves while they agree.
    const ClassInfo* common = nullptr;
    // For D, B, A and E, B, A this accepts A, then B, stops at D against E and returns B.
    while (na > 0 && nb > 0 && chainA[na - 1] == chainB[nb - 1]) {
        common = chainA[na - 1];
        --na;
        --nb;
    }
    return common;
}

} // namespace Ko::Kest

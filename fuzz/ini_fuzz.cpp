// Loads arbitrary bytes as an INI file, saves the result and loads that
// again: the second load must report nothing and give the same sections,
// entries, values and comments in the same order, and no typed getter may
// misbehave on any value.
#include <koUtil/Config.h>

#include <koUtil/Bool.h>
#include <koUtil/Error.h>

#include <koTest/Sink.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One empty value is written as nothing and reads back as no value.
std::vector<std::string> normalised(const std::vector<std::string>& values) {
    if (values.size() == 1 && values.front().empty()) return {};
    return values;
}

// The saved comment ends with the line feed, so a carriage return it ended
// with is taken for part of a Windows line end when read back.
std::string commentReadBack(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

void check(bool condition) {
    if (!condition) std::abort();
}

// The nodes in the order they are written, one line each. Comparing this
// instead of the trees, because a top-level comment written after a section
// (one that followed a bad section line) reads back as that section's.
std::vector<std::string> flatten(const std::vector<Ko::RefT<Ko::Config::Node>>& nodes, bool asReadBack) {
    std::vector<std::string> lines;
    for (const auto& node : nodes) {
        if (auto* c = dynamic_cast<Ko::Config::Comment*>(node.get())) {
            lines.push_back("C" + (asReadBack ? commentReadBack(c->text) : c->text));
        } else if (auto* s = dynamic_cast<Ko::Config::Section*>(node.get())) {
            lines.push_back("S" + s->name);
            for (auto& line : flatten(s->getNodes(), asReadBack)) lines.push_back(std::move(line));
        } else if (auto* e = dynamic_cast<Ko::Config::Entry*>(node.get())) {
            std::string line = "E" + e->name;
            for (const auto& v : asReadBack ? normalised(e->getValues()) : e->getValues()) {
                line += '\0';
                line += std::to_string(v.size()) + ":" + v;
            }
            lines.push_back(std::move(line));
        } else {
            check(false);
        }
    }
    return lines;
}

template <class F>
void tryGet(F get) {
    try {
        get();
    } catch (const Ko::ErrorConfig&) {}
}

void readEverything(const Ko::Config& config) {
    for (const auto& node : config.getNodes()) {
        auto* section = dynamic_cast<Ko::Config::Section*>(node.get());
        if (!section) continue;
        const char* s = section->name.c_str();
        for (const auto& child : section->getNodes()) {
            auto* entry = dynamic_cast<Ko::Config::Entry*>(child.get());
            if (!entry) continue;
            const char* e = entry->name.c_str();
            tryGet([&] { config.getString(s, e); });
            tryGet([&] { config.getBools(s, e); });
            tryGet([&] { config.getInts(s, e); });
            tryGet([&] { config.getUInts(s, e); });
            tryGet([&] { config.getInt64s(s, e); });
            tryGet([&] { config.getUInt64s(s, e); });
            tryGet([&] { config.getFloats(s, e); });
            tryGet([&] { config.getDoubles(s, e); });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KoTest::Sink sink;
    Ko::ErrorManager& errors = sink.errors;
    Ko::Progress& progress = sink.progress;

    Ko::Config first;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    first.load(in, "fuzz.ini", errors, progress);
    readEverything(first);

    std::ostringstream saved;
    first.save(saved, "fuzz.ini", errors, progress);

    const std::uint32_t before = errors.getNum();
    Ko::Config second;
    std::istringstream again(saved.str());
    second.load(again, "saved.ini", errors, progress);
    check(errors.getNum() == before);
    check(flatten(first.getNodes(), true) == flatten(second.getNodes(), false));
    return 0;
}

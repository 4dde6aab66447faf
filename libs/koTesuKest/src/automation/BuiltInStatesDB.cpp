#include <koTesuKest/automation/BuiltInStatesDB.h>

#include <cstring>
#include <deque>
#include <map>

namespace Ko::Tesu::Kest {

// A deque per record: appending never moves the entries already handed out.
struct BuiltInStatesDB::Lists {
    std::map<const Ko::Kest::ClassInfo*, std::deque<Entry>> byClass;
};

BuiltInStatesDB* BuiltInStatesDB::_pBuiltInStatesDB = nullptr;

BuiltInStatesDB::BuiltInStatesDB() : lists_(new Lists) {}

BuiltInStatesDB::~BuiltInStatesDB() { delete lists_; }

bool BuiltInStatesDB::LessEntryName::operator()(const Entry& a, const Entry& b) const {
    return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
}

BuiltInStatesDB& BuiltInStatesDB::get() {
    // The instance lives to the end of the process, so that entries handed
    // out stay valid in static destructors too.
    static BuiltInStatesDB* const instance = new BuiltInStatesDB;
    _pBuiltInStatesDB = instance;
    return *instance;
}

std::vector<const Ko::Kest::ClassInfo*> BuiltInStatesDB::chain(const Ko::Kest::ClassInfo& classInfo) {
    std::vector<const Ko::Kest::ClassInfo*> records;
    for (const Ko::Kest::ClassInfo* c = &classInfo; c; c = c->base) {
        records.push_back(c);
        // Records are static tables of the program; a chain that loops
        // would be a programming error, bounded all the same.
        if (records.size() > 256) break;
    }
    return {records.rbegin(), records.rend()};
}

void BuiltInStatesDB::add(const Ko::Kest::ClassInfo& classInfo, const char* name, const std::string& type) {
    get().lists_->byClass[&classInfo].push_back(Entry{name ? name : "", type});
}

std::vector<BuiltInStatesDB::Entry> BuiltInStatesDB::find(const Ko::Kest::ClassInfo& classInfo) {
    const auto& byClass = get().lists_->byClass;
    std::vector<Entry> entries;
    for (const Ko::Kest::ClassInfo* c : chain(classInfo)) {
        auto it = byClass.find(c);
        if (it != byClass.end()) entries.insert(entries.end(), it->second.begin(), it->second.end());
    }
    return entries;
}

const BuiltInStatesDB::Entry* BuiltInStatesDB::find(const Ko::Kest::ClassInfo& classInfo, const char* name) {
    const auto& byClass = get().lists_->byClass;
    if (!name) return nullptr;
    for (const Ko::Kest::ClassInfo* c : chain(classInfo)) {
        auto it = byClass.find(c);
        if (it == byClass.end()) continue;
        for (const Entry& e : it->second)
            if (e.name == name) return &e;
    }
    return nullptr;
}

} // namespace Ko::Tesu::Kest

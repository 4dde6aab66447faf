// BuiltInStatesDB: the states that the simulation gives the nodes of each
// model class.
//
// The simulation fills the registry once, before anything reads it; the
// model reads it to check state names chosen by the user without depending
// on the simulation.
#pragma once

#include <koKest/ClassInfo.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Kest {

class BuiltInStatesDB {
public:
    /// One built-in state: its name and the text of its value type.
    struct Entry {
        std::string name;
        std::string type;
    };

    /// Orders entries by name, byte by byte as unsigned characters.
    struct LessEntryName {
        bool operator()(const Entry& a, const Entry& b) const;
    };

    /// Appends a state to the list of `classInfo`. The registry keeps copies
    /// of both texts. A name already listed is listed again after the first.
    static void add(const Ko::Kest::ClassInfo& classInfo, const char* name, const std::string& type);
    /// The states of the record's whole base chain: the root record's first,
    /// the record's own last, each list in its order of addition.
    static std::vector<Entry> find(const Ko::Kest::ClassInfo& classInfo);
    /// The first state of that exact name in the order of the vector form;
    /// null when there is none. The entry stays valid as long as the
    /// process runs.
    static const Entry* find(const Ko::Kest::ClassInfo& classInfo, const char* name);

    /// The one instance, made on first use; never destroyed.
    static BuiltInStatesDB* _pBuiltInStatesDB;

    BuiltInStatesDB(const BuiltInStatesDB&) = delete;
    BuiltInStatesDB& operator=(const BuiltInStatesDB&) = delete;

private:
    struct Lists;

    BuiltInStatesDB();
    ~BuiltInStatesDB();

    static BuiltInStatesDB& get();
    /// The record's chain, root first.
    static std::vector<const Ko::Kest::ClassInfo*> chain(const Ko::Kest::ClassInfo& classInfo);

    Lists* lists_;
};

} // namespace Ko::Tesu::Kest

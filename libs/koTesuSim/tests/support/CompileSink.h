// What a compile reported: every error, warning and note in the order of the
// error manager's log, with the model object and field it points at.
#pragma once

#include <koKest/XmlImporter.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/manager/Compiler.h>

#include <koTest/Sink.h>
#include <koTesuSim/core/StateT.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

/// One message of a compile.
struct CompileMsg {
    LogLevel level = LogLevelError;
    const Ko::Kest::Object* object = nullptr; //!< the model object of its source reference
    std::string field;                        //!< the field of its source reference
    std::string text;                         //!< the text without the location
    bool operator==(const CompileMsg&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const CompileMsg& m) {
    return os << "(" << int(m.level) << ", " << m.object << ", '" << m.field << "', '" << m.text << "')";
}

/// KoTest::Sink that records every message logged with a source reference,
/// errors (which the error manager logs too) among them.
struct CompileSink : KoTest::Sink {
    std::vector<CompileMsg> msgs;

    CompileSink() {
        log.sigAdd.connect([this](const Log::SigAddData& d) {
            CompileMsg m;
            m.level = d.msg.level;
            m.text = d.msg.text;
            if (const auto* src = dynamic_cast<const SrcRefLogMsg*>(&d.msg)) {
                m.object = src->srcRef.object.get();
                m.field = src->srcRef.field;
                const std::string loc = src->srcRef.getLocText();
                if (!loc.empty() && m.text.compare(0, loc.size() + 2, loc + ": ") == 0) m.text.erase(0, loc.size() + 2);
            }
            msgs.push_back(std::move(m));
        });
    }
};

/// A model object as the model's lists and links take it.
template <class T>
PtrT<Ko::Kest::Object> modelPtr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// The project file `name` of the tests' data folder, loaded as the model
/// loads it; its messages go to `sink`.
inline RefT<Ko::Tesu::Kest::Project> loadTestProject(const std::string& name, CompileSink& sink) {
    static const char* const exts[] = {"tesu", nullptr};
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer(new Ko::Kest::Xml::Importer("tesu", "Tesu", exts, classes));
    Ko::Tesu::Kest::init(*importer);
    return Ko::Tesu::Kest::load(*importer, std::string(KO_TEST_SOURCE_DIR) + "/data/" + name, sink.errors,
                                sink.progress);
}

/// A project file of the tests' data folder, loaded and compiled into a
/// fresh manager; `sink` holds the compile's messages only, its error count
/// those of the load as well.
struct LoadedCell {
    CompileSink sink;
    RefT<Ko::Tesu::Kest::Project> model;
    TestManager manager;

    explicit LoadedCell(const std::string& name) : model(loadTestProject(name, sink)) {
        sink.msgs.clear();
        if (model) manager.compile(*model, sink.errors, sink.progress);
    }
};

/// The value of the state `name` of type id N of `node`; a missing state or
/// one of another type fails the test.
template <unsigned N>
auto valueOf(const Node& node, const char* name) {
    const auto it = node.getStates().find(name);
    const auto* state = it == node.getStates().end() ? nullptr : dynamic_cast<StateT<TypePrimT<N>>*>(it->second);
    EXPECT_TRUE(state) << name;
    return state ? state->getValue() : typename StateT<TypePrimT<N>>::Value();
}

/// What every compiler test starts from: a fresh manager, an empty model
/// project and a compiler over both (without hook) that reports into `sink`.
struct CompileFixture {
    TestManager manager;
    RefT<Ko::Tesu::Kest::Project> project{new Ko::Tesu::Kest::Project()};
    CompileSink sink;
    Compiler compiler{manager, *project, Manager::CompileFunc(), sink.errors, sink.progress};
};

} // namespace Ko::Tesu::Sim::TestSupport

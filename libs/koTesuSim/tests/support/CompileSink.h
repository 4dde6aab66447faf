// What a compile reported: every error, warning and note in the order of the
// error manager's log, with the model object and field it points at.
#pragma once

#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/manager/Compiler.h>

#include <koTest/Sink.h>
#include <support/TestStates.h>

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

/// What every compiler test starts from: a fresh manager, an empty model
/// project and a compiler over both (without hook) that reports into `sink`.
struct CompileFixture {
    TestManager manager;
    RefT<Ko::Tesu::Kest::Project> project{new Ko::Tesu::Kest::Project()};
    CompileSink sink;
    Compiler compiler{manager, *project, Manager::CompileFunc(), sink.errors, sink.progress};
};

} // namespace Ko::Tesu::Sim::TestSupport

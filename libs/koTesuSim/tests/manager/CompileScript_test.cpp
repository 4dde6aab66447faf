// Action scripts and declared state values in the project compiler: the
// defines of a script, what a script sees, script files and the values of
// declared states.
#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Compiler.h>

#include "manager/ValueCache.h"

#include <support/CompileSink.h>
#include <support/QuietDebug.h>

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/SimKindsCell.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileFixture;
using TestSupport::CompileMsg;
using TestSupport::modelPtr;
using TestSupport::valueOf;
namespace K = Ko::Tesu::Kest;

constexpr LogLevel E = LogLevelError, I = LogLevelInfo;

/// Where an error added to the error manager points into a script.
struct ScriptPos {
    // Compared by address, so a position matches only the very model object the test created, not
    // one with equal content.
    const Ko::Kest::Object* object = nullptr;
    // Name of the model field that holds the source, such as "text" for a script in the project,
    // "filePath" for a script file, or "value" and "type" for a state.
    std::string field;
    // Path of the script file; empty when the source stands in the project itself.
    std::string file;
    // Counts from 1 in scripts, while the value and type texts of states report 0.
    std::uint32_t line = 0;
    bool operator==(const ScriptPos&) const = default;
};

// Lets a failed EXPECT_EQ print positions readably. It has to stay in the namespace of ScriptPos,
// where gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const ScriptPos& p) {
    return os << "(" << p.object << ", '" << p.field << "', '" << p.file << "', " << p.line << ")";
}

/// A model with a compiled resource object "cell" and a script attached to
/// it; each test adds what it needs and compiles with run().
struct ScriptModel : CompileFixture {
    // The cell is put into the project by the constructor. The other object stays out of it, so
    // that a test can attach the script to an object that gets no compiled node.
    RefT<K::Object> cell{new K::Object()}, outside{new K::Object()};
    RefT<K::Body> base{new K::Body()};
    RefT<K::ActionScriptText> script{new K::ActionScriptText()};
    // One entry for each error added to sink.errors, in the order of adding. Info messages reach
    // sink.msgs but not this list, so the two can differ in length.
    std::vector<ScriptPos> positions;

    // The script is entered twice: in the project's actions, which gets it compiled, and in the
    // cell's actions, which gives `this` its meaning. Tests clear the second list to take `this`
    // away. The connected handler captures the address of the model, so a ScriptModel must not be
    // copied or moved once built.
    ScriptModel() {
        cell->name.set("cell");
        project->objects.add(modelPtr(cell));
        project->resources.add(modelPtr(cell));
        project->actions.add(modelPtr(script));
        cell->actions.add(modelPtr(script));
        sink.errors.sigAdd.connect([this](const ErrorManager::SigAddData& d) {
            ScriptPos p;
            // An error of another type still adds an entry, with default values, so that it shows
            // up as a mismatch instead of going unnoticed.
            if (const auto* e = dynamic_cast<const Error*>(&d.error)) {
                p.object = e->srcRef.object.get();
                p.field = e->srcRef.field;
                p.file = e->srcRef.file ? e->srcRef.file->path : std::string();
                p.line = e->srcRef.line;
            }
            positions.push_back(p);
        });
    }
    // Takes any name, valid or not, since the tests hand in broken ones on purpose. The returned
    // reference is the identity that expected messages compare against, and lets a test set type
    // and text afterwards.
    RefT<K::ActionScriptDefineConst> define(K::ActionScript& owner, const std::string& name) {
        RefT<K::ActionScriptDefineConst> d(new K::ActionScriptDefineConst());
        d->name.set(name);
        owner.defines.add(modelPtr(d));
        return d;
    }
    // A template because bodies, joints and objects are all used as owners. Declaration order is
    // the order of the calls, which matters where one value reads another state.
    template <class Owner>
    RefT<K::State> state(Owner& owner, const std::string& name, const std::string& type, const std::string& value) {
        RefT<K::State> s(new K::State());
        s->name.set(name);
        s->type.set(type);
        s->value.set(value);
        owner.states.add(modelPtr(s));
        return s;
    }
    /// A static body "base" of the cell and a revolute joint "j" that turns
    /// a second body on it.
    RefT<K::JointRevolute> addArm() {
        RefT<K::Body> arm(new K::Body());
        base->name.set("base");
        base->fix.set(true);
        // Both bodies belong to the project and to the cell, but only base was fixed above, which
        // leaves the arm free to turn. As base is a member of the model, a second call of addArm()
        // would add it twice.
        for (const auto& b : {base, arm}) {
            b->role.set(1);
            project->bodies.add(modelPtr(b));
            cell->bodies.add(modelPtr(b));
        }
        RefT<K::JointRevolute> joint(new K::JointRevolute());
        joint->name.set("j");
        joint->body1.set(modelPtr(base));
        joint->body2.set(modelPtr(arm));
        project->joints.add(modelPtr(joint));
        return joint;
    }
    // Looks the node up by its model object, so it has a result only after run() has compiled the
    // cell; tests assert it before dereferencing.
    Object* cellNode() { return compiler.findNode<Object>(cell.get()); }
};

// The model is kept apart from the gtest fixture so that table-driven tests can build a fresh
// ScriptModel for each case, without messages or positions left from the case before.
struct ScriptCompile : ScriptModel, ::testing::Test {};

// Only ASCII letters, digits and underscores count, and a digit may not come first. The bytes
// \xc3\xa4 are a letter in UTF-8 but are refused, both alone and after a valid first character.
TEST(CompileScriptIdentifier, LettersDigitsAndUnderscores) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"speed", true},  {"_x", true},   {"a1_b2", true}, {"Z", true},         {"", false},
        {"2fast", false}, {"a-b", false}, {"a b", false},  {"\xc3\xa4", false}, {"x\xc3\xa4", false},
        {"a.b", false},   {"_", true},    {"a$", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(expected, isIdentifier(text)) << text;
}

TEST_F(ScriptCompile, DefinesAreKeyedByTheirReferenceAndTheFirstOfANameStays) {
    const auto first = define(*script, "speed");
    const auto second = define(*script, "speed");
    const auto digit = define(*script, "2fast");
    const auto empty = define(*script, "");
    // A null entry in the list has to be passed over without a message; the define after it is
    // still expected in the map.
    script->defines.add(PtrT<Ko::Kest::Object>());
    const auto other = define(*script, "_other2");
    Compiler::DefineMap defines;
    // An entry from before the call must be gone afterwards: getDefines() replaces the content of
    // the map and does not merge into it.
    defines[">>>stale<<<"] = RefT<K::ActionScriptDefine>(first);
    compiler.getDefines(defines, *script);
    EXPECT_EQ((Compiler::DefineMap{{">>>speed<<<", RefT<K::ActionScriptDefine>(first)},
                                   {">>>_other2<<<", RefT<K::ActionScriptDefine>(other)}}),
              defines);
    EXPECT_EQ((std::vector<CompileMsg>{{E, second.get(), "name", "Duplicated identifier 'speed'!"},
                                       {I, first.get(), "name", "Previous definition of identifer 'speed'."},
                                       {E, digit.get(), "name", "Wrong syntax!"},
                                       {E, empty.get(), "name", "Wrong syntax!"}}),
              sink.msgs);
    // Four messages but three errors: the note on the previous definition is sent at info level
    // and is not counted by the error manager.
    EXPECT_EQ(3u, sink.errors.getNum());

    // A disabled script has no defines and checks none.
    sink.msgs.clear();
    script->disable.set(true);
    compiler.getDefines(defines, *script);
    EXPECT_TRUE(defines.empty());
    EXPECT_TRUE(sink.msgs.empty());
}

TEST_F(ScriptCompile, AScriptRunsWithItsObjectAndTheCompiledNodes) {
    // Each line needs something different from the compile: the node of the owning object, the
    // body node made by addArm(), and a function that outlasts the script. An unresolved one would
    // leave a message in the sink.
    script->text.set("var here = this;\nvar b = body[name: \"base\"];\nfunc double twice(double x) = 2 * x;\n");
    addArm();
    define(*script, "speed");
    compiler.run();
    EXPECT_TRUE(sink.msgs.empty());
    // Its declarations took effect: the function lives on in the manager.
    ASSERT_FALSE(manager.getFuncs().empty());
    // The function stands on the third line of the text, so its source reference also shows that
    // lines count from 1 and that the text belongs to the script object.
    const SrcRef& made = manager.getFuncs().back()->getSrcRef();
    EXPECT_EQ(script.get(), made.object.get());
    EXPECT_EQ("text", made.field);
    EXPECT_EQ(3u, made.line);
}

TEST_F(ScriptCompile, ScriptErrorsPointIntoTheScriptText) {
    script->text.set("var a = 1;\nvar a = 2;\nvar b = ;\n");
    compiler.run();
    EXPECT_EQ((std::vector<ScriptPos>{{script.get(), "text", "", 2}, {script.get(), "text", "", 3}}), positions);
    ASSERT_EQ(3u, sink.msgs.size());
    EXPECT_EQ("Duplicated identifier 'a'!", sink.msgs[0].text);
    EXPECT_EQ(I, sink.msgs[1].level);
    EXPECT_EQ("Wrong syntax!", sink.msgs[2].text);
}

TEST(CompileScriptThis, WithoutACompiledObjectItIsReported) {
    struct Case {
        const char* what;
        std::function<void(ScriptModel&)> make;
    };
    // Both cases leave the script in the project's actions, so it is still compiled. In the first
    // no object owns it; in the second its owner is not part of the project and therefore has no
    // node. The report is the same.
    const std::vector<Case> cases = {
        {"no object", [](ScriptModel& m) { m.cell->actions.clear(); }},
        {"an object outside the project",
         [](ScriptModel& m) {
             m.cell->actions.clear();
             m.outside->actions.add(modelPtr(m.script));
         }},
    };
    for (const Case& c : cases) {
        ScriptModel m;
        m.script->text.set("var here = this;");
        c.make(m);
        m.compiler.run();
        EXPECT_EQ((std::vector<CompileMsg>{{E, m.script.get(), "text", "No matching node found!"}}), m.sink.msgs)
            << c.what;
        EXPECT_EQ((std::vector<ScriptPos>{{m.script.get(), "text", "", 1}}), m.positions) << c.what;
    }
}

// Text and define are both invalid and would each give an error in an enabled script, so an empty
// sink shows that neither was looked at.
TEST_F(ScriptCompile, ADisabledScriptChecksAndRunsNothing) {
    script->disable.set(true);
    script->text.set("this is no script");
    define(*script, "2fast");
    compiler.run();
    EXPECT_TRUE(sink.msgs.empty());
}

TEST_F(ScriptCompile, AScriptFileIsReadAndRunLikeAText) {
    ScratchDir dir;
    const std::string path = dir / "s.as";
    ASSERT_TRUE(KoTest::writeFile(path, "var here = this;\nvar a = 1;\nvar a = 2;\nfunc int32 one() = 1;\n"));
    RefT<K::ActionScriptFile> file(new K::ActionScriptFile());
    project->actions.add(modelPtr(file));
    file->filePath.set(path);
    // The path is already absolute and has to come through unchanged, because the positions below
    // are compared with this exact string.
    ASSERT_EQ(path, file->absFilePath.get());
    compiler.run();
    // `this` finds nothing: the file's script belongs to no object.
    EXPECT_EQ((std::vector<ScriptPos>{{file.get(), "filePath", path, 1}, {file.get(), "filePath", path, 3}}),
              positions);
    ASSERT_EQ(3u, sink.msgs.size());
    EXPECT_EQ("No matching node found!", sink.msgs[0].text);
    EXPECT_EQ("Duplicated identifier 'a'!", sink.msgs[1].text);
    ASSERT_FALSE(manager.getFuncs().empty());
    EXPECT_EQ(4u, manager.getFuncs().back()->getSrcRef().line);
}

/// A script's text and what its compile reports: the messages and their
/// lines.
struct ScriptCase {
    const char* what;
    // Used as the content of a script file or as the text of the project's script, depending on
    // the ScriptKind.
    std::string text;
    // All messages in order, info messages included, whereas the lines below come from errors
    // alone. A case with an info message would need more entries here than there.
    std::vector<std::string> msgs;
    std::vector<std::uint32_t> lines;
};

enum class ScriptKind { File, Text };

// Compiles each case in a model of its own and compares messages and lines separately. It returns
// void because ASSERT_TRUE needs that; a failed assertion leaves this helper but not the calling
// test.
void expectScriptReports(ScriptKind kind, const std::vector<ScriptCase>& cases) {
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (kind == ScriptKind::File ? ", in a file" : ", in the project"));
        ScriptModel m;
        ScratchDir dir;
        // For a file, the model's own script stays in the project with no text set and is expected
        // to add no messages.
        if (kind == ScriptKind::File) {
            const std::string path = dir / "s.as";
            ASSERT_TRUE(KoTest::writeFile(path, c.text));
            RefT<K::ActionScriptFile> file(new K::ActionScriptFile());
            m.project->actions.add(modelPtr(file));
            file->filePath.set(path);
        } else {
            m.script->text.set(c.text);
        }
        m.compiler.run();
        std::vector<std::string> msgs;
        std::vector<std::uint32_t> lines;
        for (const CompileMsg& msg : m.sink.msgs) msgs.push_back(msg.text);
        for (const ScriptPos& p : m.positions) lines.push_back(p.line);
        EXPECT_EQ(c.msgs, msgs);
        EXPECT_EQ(c.lines, lines);
    }
}

TEST(CompileScriptFile, AByteOrderMarkIsSkippedOnlyAtTheStart) {
    expectScriptReports(
        ScriptKind::File,
        {
            {"before the first line", "\xEF\xBB\xBFvar a = 1;\nvar b = 2;\n", {}, {}},
            {"before an error of the first line", "\xEF\xBB\xBFvar a = ;\n", {"Wrong syntax!"}, {1}},
            {"on a later line", "var a = 1;\n\xEF\xBB\xBFvar b = 2;\n", {"Illegal character '\\xEF'!"}, {2}},
            {"twice at the start", "\xEF\xBB\xBF\xEF\xBB\xBFvar a = 1;\n", {"Illegal character '\\xEF'!"}, {1}},
        });
}

/// Scripts from editors that end lines with a carriage return alone read as
/// their lines: a comment ends with its line, and errors name their lines.
/// A text in the project holds such returns when the file it was read from
/// wrote them as character references.
TEST(CompileScriptFile, LinesEndedByCarriageReturnsAlone) {
    for (ScriptKind kind : {ScriptKind::File, ScriptKind::Text})
        expectScriptReports(
            kind, {
                      {"line feeds", "// first\nvar a = ;\n", {"Wrong syntax!"}, {2}},
                      {"pairs", "// first\r\nvar a = ;\r\n", {"Wrong syntax!"}, {2}},
                      {"carriage returns", "// first\rvar a = ;\r", {"Wrong syntax!"}, {2}},
                      {"carriage returns, no last line end", "// first\r// second\rvar a = ;", {"Wrong syntax!"}, {3}},
                      {"mixed", "var a = 1;\r\n// second\rvar b = 2;\n\rvar c = ;\n", {"Wrong syntax!"}, {5}},
                      {"a pair after a lone one", "// first\r\r\nvar a = ;\n", {"Wrong syntax!"}, {3}},
                      {"comments only", "// first\r// second\r", {}, {}},
                  });
}

TEST_F(ScriptCompile, AScriptFileThatCannotBeReadIsOneError) {
    ScratchDir dir;
    const std::string pipe = dir / "pipe";
    // Opening a pipe for reading blocks until a writer appears, and there is none here. The
    // compile has to refuse it as no regular file, or this test would hang.
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    const std::string big = dir / "big.as";
    {
        // The inner scope closes the stream, so the text is written out before the file is
        // resized.
        std::ofstream out(big);
        out << "var a = 1;";
    }
    // One byte over 64 MiB: 64 << 20 is 67108864, and the file gets 67108865 bytes. Its start is a
    // valid script, yet the whole file is refused with EFBIG.
    std::filesystem::resize_file(big, (std::uintmax_t(64) << 20) + 1);
    const std::string sub = dir / "sub";
    std::filesystem::create_directory(sub);
    const std::vector<std::pair<std::string, int>> cases = {
        {dir / "missing.as", ENOENT}, {sub, EINVAL}, {pipe, EINVAL}, {big, EFBIG}};
    std::vector<RefT<K::ActionScriptFile>> files;
    for (const auto& c : cases) {
        RefT<K::ActionScriptFile> file(new K::ActionScriptFile());
        project->actions.add(modelPtr(file));
        file->filePath.set(c.first);
        files.push_back(file);
    }
    // A valid script next to the unreadable files must add no message, so the count below is
    // exactly one per file.
    script->text.set("var a = 1;");
    compiler.run();
    ASSERT_EQ(cases.size(), sink.msgs.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The second line of the message is the system's text for the error code, so it is built
        // with strerror() here and not spelled out.
        const std::string expected = "Cannot open file '" + cases[i].first + "'!\n" + std::strerror(cases[i].second);
        EXPECT_EQ((CompileMsg{E, files[i].get(), "filePath", expected}), sink.msgs[i]);
    }
}

TEST_F(ScriptCompile, StateValuesAreSetBeforeTheFirstStep) {
    const auto a = state(*cell, "a", "int32", "3");
    // Reads a state declared before it in the same cell: 3 * 2 + 1 gives 7, which works only if a
    // has been set by then.
    const auto b = state(*cell, "b", "int32", "getStateInt32(object[\"cell\"], \"a\") * 2 + 1");
    const auto empty = state(*cell, "c", "int32", "");
    // The flag is set up front to show that a compile clears it on a state without a fault, even
    // one with an empty value.
    empty->error.set(true);
    const auto bad = state(*cell, "d", "int32", ")");
    const auto badType = state(*cell, "e", "nosuchtype", "1 +");
    const auto off = state(*cell, "f", "int32", "1 +");
    off->disable.set(true);
    // A disabled state is left alone entirely: its broken value gives no message and its old error
    // flag is not cleared, unlike that of c.
    off->error.set(true);
    // Fails only while it is worked out, after it compiled.
    const auto divided = state(*cell, "g", "int32", "getStateInt32(object[\"cell\"], \"a\") / 0");
    compiler.run();
    ASSERT_TRUE(cellNode());
    EXPECT_EQ(3, valueOf<TypeIdInt32>(*cellNode(), "a"));
    EXPECT_EQ(7, valueOf<TypeIdInt32>(*cellNode(), "b"));
    // Neither the empty value nor the one that does not parse keeps the state from existing; both
    // read as 0.
    EXPECT_EQ(0, valueOf<TypeIdInt32>(*cellNode(), "c"));
    EXPECT_EQ(0, valueOf<TypeIdInt32>(*cellNode(), "d"));
    for (const auto& s : {a, b, empty}) EXPECT_FALSE(s->error.get()) << s->name.get();
    for (const auto& s : {bad, badType, off, divided}) EXPECT_TRUE(s->error.get()) << s->name.get();
    // One error for the value of d, one for the type of e, whose value is
    // not compiled, and one for the value of g.
    ASSERT_EQ(3u, sink.errors.getNum());
    // Value texts start at line 0, unlike script texts.
    EXPECT_EQ((std::vector<ScriptPos>{
                  {badType.get(), "type", "", 0}, {bad.get(), "value", "", 0}, {divided.get(), "value", "", 0}}),
              positions);
    // This is the failure of g, 3 / 0. It comes last because the errors at types are reported
    // before those at values, even though d is declared ahead of e.
    EXPECT_EQ("Division by zero!", sink.reported.back().text);
    // A step must not disturb the values set by the compile.
    manager.step();
    EXPECT_EQ(3, valueOf<TypeIdInt32>(*cellNode(), "a"));
    EXPECT_EQ(7, valueOf<TypeIdInt32>(*cellNode(), "b"));
}

TEST(CompileScriptStates, AValueThatFailsWhileItIsWorkedOutIsReportedOnceAtItsState) {
    // The value's own operation, or, for a built-in whose body stands in no
    // text, the state whose value calls it: one location either way.
    const std::pair<const char*, const char*> cases[] = {
        {"^[int32: ]", "Out of range!"},
        {"#(tail 2 from [int32: 1])", "Out of range!"},
        {"getTime() > 0 ? 1 : 2", "Expression not compile-time computable!"},
        {"getStateInt32(object[\"cell\"], \"nope\")", "Unknown identifier 'nope'!"},
        {"hasState(none, \"a\") ? 1 : 2", "Node not existing!"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        ScriptModel model;
        const RefT<K::State> s = model.state(*model.cell, "a", "int32", value);
        model.compiler.run();
        // Comparing the whole list, not just its front, catches a second report of the same
        // failure from an enclosing operation.
        EXPECT_EQ(std::vector<CompileMsg>{(CompileMsg{E, s.get(), "value", text})}, model.sink.msgs);
        EXPECT_TRUE(s->error.get());
    }
}

// Cells repeat their value texts from body to body. Each state of a text
// shared by three bodies, in states of nine kinds, gets what it gets where
// every body has a text of its own (the same text and blanks behind it,
// which the parser passes over): the same values and the same messages at
// the same states. The texts read literals only, or else what earlier
// states were set to, fail while they are worked out, or fail to compile.
TEST(CompileScriptStates, BodiesSharingAValueTextGetWhatTextsOfTheirOwnGive) {
    // The order is part of the test: a type's index gives the state its name, so index 1 makes
    // "s1" an int32. One of the texts reads s1 of body b0 with getStateInt32 and depends on that.
    const std::vector<std::string> types = {"double", "int32",   "uint8", "float", "string",
                                            "bool",   "int32[]", "vec3",  "body"};
    const std::vector<std::string> texts = {
        "1.5 * 2 + 0.25",
        "0",
        "-3",
        "300",
        "1e40",
        "2.5F",
        "true",
        "\"ab\" ++ \"c\"",
        "[int32: 1, 2]",
        "[int32: ]",
        "[int32: 1, \"a\"]",
        "none",
        "1 / 0",
        "^[int32: ]",
        "(1, 2)",
        "1 +",
        "2147483648",
        "getStateInt32(body[\"b0\"], \"s1\") + 1",
        "getTime()",
        "debug x 2",
    };
    // What one compile leaves behind, in a form that can be compared between two separate models.
    struct Compiled {
        std::string project;
        std::vector<std::string> msgs;
    };
    // Builds and compiles three bodies with one state of each type, all with the given text. With
    // own set, body 0 gets one blank behind it, body 1 two and body 2 three, so no two bodies have
    // equal texts. Manager, sink and project are new for each call, so nothing carries over
    // between the compiles.
    const auto compile = [&](const std::string& text, bool own) {
        TestSupport::TestManager manager;
        TestSupport::CompileSink sink;
        RefT<K::Project> project(new K::Project());
        std::vector<RefT<K::State>> states;
        for (int b = 0; b < 3; ++b) {
            RefT<K::Body> body(new K::Body());
            body->name.set("b" + std::to_string(b));
            body->role.set(1);
            body->fix.set(true);
            project->bodies.add(modelPtr(body));
            for (std::size_t t = 0; t < types.size(); ++t) {
                RefT<K::State> s(new K::State());
                s->name.set("s" + std::to_string(t));
                s->type.set(types[t]);
                s->value.set(own ? text + std::string(std::size_t(b) + 1, ' ') : text);
                body->states.add(modelPtr(s));
                states.push_back(s);
            }
        }
        // Declared outside the block because the debug output is captured by an object that ends
        // with it.
        std::string printed;
        {
            ::TestSupport::QuietDebug quiet;
            manager.compile(*project, sink.errors, sink.progress);
            printed = quiet.text.str();
        }
        // The captured debug output becomes the first message, so the comparison also covers what
        // the "debug" text prints, including how often.
        Compiled c{KoTest::dumpSimProject(manager.getProject(), Time()), {printed}};
        for (const CompileMsg& m : sink.msgs) {
            // The two compiles have different model objects, so a message names its state by
            // position and not by address. Index 13 with nine types is 13 / 9 = 1 and 13 % 9 = 4,
            // hence "b1.s4". A message at something other than a state keeps the "?".
            std::string where = "?";
            for (std::size_t i = 0; i < states.size(); ++i)
                if (states[i].get() == m.object)
                    where = "b" + std::to_string(i / types.size()) + ".s" + std::to_string(i % types.size());
            c.msgs.push_back(std::to_string(int(m.level)) + " " + where + " " + m.field + ": " + m.text);
        }
        for (std::size_t i = 0; i < states.size(); ++i)
            if (states[i]->error.get()) c.msgs.push_back("error flag " + std::to_string(i));
        return c;
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const Compiled shared = compile(text, false), own = compile(text, true);
        EXPECT_EQ(own.project, shared.project);
        EXPECT_EQ(own.msgs, shared.msgs);
    }
}

// The value expressions a compile keeps: found by text and kind of state
// together, and never more of them alive than the bound.
RefT<Expr> newIntConst(std::int32_t value) {
    return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(SrcRef(), value));
}

TEST(CompileValueCache, AnEntryIsFoundByItsTextAndKindAlone) {
    detail::ValueCache cache;
    const RefT<Expr> one = newIntConst(1), two = newIntConst(2);
    // The same text is kept for two kinds of state; the second entry must not replace the first,
    // as the lookups below check.
    cache.keep("1", TypeIdDouble, {one, {0.5, 1.0}});
    cache.keep("1", TypeIdInt32, {two, {}});
    ASSERT_TRUE(cache.find("1", TypeIdDouble));
    EXPECT_EQ(one.get(), cache.find("1", TypeIdDouble)->expr.get());
    EXPECT_EQ((std::vector<double>{0.5, 1.0}), cache.find("1", TypeIdDouble)->steps);
    ASSERT_TRUE(cache.find("1", TypeIdInt32));
    EXPECT_EQ(two.get(), cache.find("1", TypeIdInt32)->expr.get());
    EXPECT_FALSE(cache.find("1", TypeIdFloat));
    // A kind that differs by exactly NumTypeIds is a key of its own and must not be folded onto
    // the plain type id.
    EXPECT_FALSE(cache.find("1", NumTypeIds + TypeIdDouble));
    // Texts are compared as written, blanks included. The test above relies on this to give each
    // body a text that shares nothing.
    EXPECT_FALSE(cache.find("1 ", TypeIdDouble));
    EXPECT_FALSE(cache.find("", TypeIdDouble));
}

TEST(CompileValueCache, ItHoldsNoMoreTreesThanItsBound) {
    detail::ValueCache cache;
    // These pointers do not keep the trees alive; getClass() gives null once a tree is gone. That
    // makes it possible to count from outside what the cache still holds.
    std::vector<PtrT<Expr>> kept;
    // Enough distinct texts to pass the bound several times over, with one extra so that the run
    // does not end on a multiple of it.
    for (std::size_t i = 0; i < 3 * detail::ValueCache::MaxEntries + 1; ++i) {
        RefT<Expr> expr = newIntConst(std::int32_t(i));
        kept.emplace_back(expr);
        // The reference is moved in, which leaves the cache as the only owner. A copy kept
        // elsewhere in this test would make the count below wrong.
        cache.keep(std::to_string(i), TypeIdInt32, {std::move(expr), {}});
        ASSERT_LE(cache.size(), detail::ValueCache::MaxEntries);
    }
    std::size_t alive = 0;
    for (const PtrT<Expr>& expr : kept) alive += expr.getClass() ? 1 : 0;
    // Equality in both directions: dropped entries have really been freed, and entries still
    // counted have a living tree.
    EXPECT_EQ(cache.size(), alive);
    // The newest entry is always there.
    ASSERT_TRUE(cache.find(std::to_string(kept.size() - 1), TypeIdInt32));
    EXPECT_EQ(kept.back().getClass(), cache.find(std::to_string(kept.size() - 1), TypeIdInt32)->expr.getClass());
}

TEST_F(ScriptCompile, BodiesThenJointsThenObjects) {
    const RefT<K::JointRevolute> joint = addArm();
    state(*base, "k", "int32", "5");
    // Belongs to a body but reads a state of the object, which is set later. It sees 0 rather than
    // 7 and gives no error: 0 + 100 = 100.
    state(*base, "late", "int32", "getStateInt32(object[\"cell\"], \"a\") + 100");
    state(*joint, "m", "int32", "getStateInt32(body[\"base\"], \"k\") + 1");
    // End of a chain through all three groups: k is 5, the joint's m is 5 + 1 = 6, and this one is
    // 6 + 1 = 7. Any other order would give smaller numbers.
    state(*cell, "a", "int32", "getStateInt32(joint[\"j\"], \"m\") + 1");
    compiler.run();
    EXPECT_TRUE(sink.msgs.empty());
    Node* baseNode = compiler.findNode<Node>(base.get());
    Node* jointNode = compiler.findNode<Node>(joint.get());
    ASSERT_TRUE(baseNode && jointNode && cellNode());
    EXPECT_EQ(5, valueOf<TypeIdInt32>(*baseNode, "k"));
    EXPECT_EQ(6, valueOf<TypeIdInt32>(*jointNode, "m"));
    EXPECT_EQ(7, valueOf<TypeIdInt32>(*cellNode(), "a"));
    // The object's state had no value yet when the body's was worked out.
    EXPECT_EQ(100, valueOf<TypeIdInt32>(*baseNode, "late"));
}

TEST(CompileScriptStates, AStateRenamedAfterItsDeclarationIsReported) {
    // The compile hook, asked for the port driver between the two passes,
    // renames the model state.
    TestSupport::TestManager manager;
    TestSupport::CompileSink sink;
    RefT<K::Project> project(new K::Project());
    RefT<K::Object> cell(new K::Object());
    project->objects.add(modelPtr(cell));
    project->resources.add(modelPtr(cell));
    RefT<K::State> s(new K::State());
    s->name.set("a");
    s->type.set("int32");
    s->value.set("1");
    cell->states.add(modelPtr(s));
    // The port driver is here only to have the hook called; without it the state would keep its
    // name and nothing would be reported.
    project->portDrvs.add(modelPtr(RefT<K::PortDrvUI>(new K::PortDrvUI())));
    const Manager::CompileFunc hook = [&](Manager&, K::Class&, ErrorManager&, Progress&) {
        // By now the state is declared in its node as "a". The pass that sets the values looks it
        // up by its current model name and finds no "b".
        s->name.set("b");
        return RefT<Class>();
    };
    manager.compile(*project, hook, sink.errors, sink.progress);
    EXPECT_EQ((std::vector<CompileMsg>{{E, s.get(), "name", "State 'b' not found!"}}), sink.msgs);
    EXPECT_TRUE(s->error.get());
}

TEST(CompileScriptCancel, AnAbortWhileAScriptCompilesEndsTheCompile) {
    TestSupport::TestManager manager;
    TestSupport::CompileSink sink;
    RefT<K::Project> project(new K::Project());
    RefT<K::ActionScriptText> script(new K::ActionScriptText());
    // The second declaration of a would be an error if the compile got that far, so the empty sink
    // at the end shows that it stopped earlier.
    script->text.set("var a = 1; var b = 2; var a = 3;");
    project->actions.add(modelPtr(script));
    bool inScript = false;
    // Updates before the first push are let through, so the abort is thrown from within a nested
    // progress level and not at the start of the compile.
    sink.progress.sigPush.connect([&](const SigVoidData&) { inScript = true; });
    sink.progress.sigUpdate.connect([&](const Progress::SigUpdateData&) {
        if (inScript) throw Abort();
    });
    EXPECT_THROW(manager.compile(*project, sink.errors, sink.progress), Abort);
    // Makes sure that the exception came by the intended path: without a push the handler would
    // not have thrown.
    EXPECT_TRUE(inScript);
    EXPECT_EQ(0u, sink.errors.getNum());
    EXPECT_TRUE(sink.msgs.empty());
}

TEST_F(ScriptCompile, AScriptBindsAJointToTheTime) {
    const RefT<K::JointRevolute> joint = addArm();
    // The define is named plainly here but referred to as >>>speed<<< in the script, the form in
    // which getDefines() keys it.
    RefT<K::ActionScriptDefineConst> speed = define(*script, "speed");
    speed->type.set("double");
    speed->text.set("0.5");
    script->text.set("joint[\"j\"].value = >>>speed<<< * getTime();\n");
    compiler.run();
    EXPECT_TRUE(sink.msgs.empty());
    auto* node = compiler.findNode<JointRevolute>(joint.get());
    ASSERT_TRUE(node);
    // The binding is worked out again in each step, with the time advancing by 0.1. After the
    // third step the value is 0.5 * 0.1 * 3 = 0.15.
    for (int i = 1; i <= 5; ++i) {
        manager.step();
        EXPECT_DOUBLE_EQ(0.5 * 0.1 * i, valueOf<TypeIdDouble>(*node, "value")) << i;
    }
}

TEST_F(ScriptCompile, AScriptThatFailsWhileItRunsSaysWhereInItsText) {
    // Each fails in the first step, once the time can be read: an array
    // operation on an empty array, at that operation, and built-ins called,
    // mapped and folded over a state that is not there or a node that is
    // none, at the outermost operation of the binding (the built-ins' own
    // bodies stand in no script).
    struct Case {
        const char* what;
        std::string expr; //!< bound to the cell's "x" on line 2
        // The first occurrence in the expression counts, so the text must be long enough to be
        // found at the right place. "? 1" skips the earlier "late ? none", where a lone "?" would
        // match.
        std::string at;   //!< the text where the error is to point
        const char* text;
    };
    const std::vector<Case> cases = {
        {"first element", "^empty", "^", "Out of range!"},
        {"last element", "back empty", "back", "Out of range!"},
        {"leading elements", "#(head 1 from empty)", "head", "Out of range!"},
        {"trailing elements", "#(tail -1 from empty)", "tail", "Out of range!"},
        {"state read", "getStateInt32(object[\"cell\"], late ? \"nope\" : \"x\")", "(", "Unknown identifier 'nope'!"},
        {"state test", "hasState(late ? none : object[\"cell\"], \"x\") ? 1 : 0", "? 1", "Node not existing!"},
        {"map", "^(map getStateInt32 from [object: object[\"cell\"]] bind (late ? \"nope\" : \"x\"))", "^",
         "Unknown identifier 'nope'!"},
        {"fold", "fold twice with 1 from map getStateInt32 from [object: object[\"cell\"]] bind (late ? \"y\" : \"x\")",
         "fold", "Type mismatch!\n(Cannot convert int32[] to int32.)"},
    };
    const std::string prefix = "object[\"cell\"].x = ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptModel model;
        model.state(*model.cell, "x", "int32", "");
        model.state(*model.cell, "y", "int32[]", "");
        model.script->text.set(
            "var late = getTime() > 0; var empty = late ? [int32: ] : [int32: 1];"
            " func int32 twice(int32 a, int32 b) = 2 * a + b;\n" +
            prefix + c.expr + ";\n");
        model.compiler.run();
        ASSERT_TRUE(model.sink.msgs.empty()) << model.sink.msgs.front().text;
        std::string full;
        // If the step does not throw, the text stays empty and the search below fails, so a
        // missing error is noticed too.
        try {
            model.manager.step();
        } catch (const Ko::Error& e) {
            full = e.getFullText();
        }
        // Lines count from 1 but columns from 0. For "#(head 1 from empty)" the word "head" is at
        // index 2, which gives column 19 + 2 = 21.
        const std::string where = ", line 2, col " + std::to_string(prefix.size() + c.expr.find(c.at)) + ": ";
        EXPECT_NE(std::string::npos, full.find(where + c.text)) << full;
    }
}

} // namespace
} // namespace Ko::Tesu::Sim

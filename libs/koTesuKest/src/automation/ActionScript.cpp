// Action scripts. A file script keeps "filePath" and "absFilePath" in step
// as a model file path does, with its re-entry guards in bits of its own
// flag word (FlagInFilePath, FlagInAbsFilePath); a copy starts with both
// clear.
#include <koTesuKest/automation/ActionScript.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/model/Paths.h>
#include <koTesuKest/model/Project.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo ActionScriptSrcLink::classInfo = {nullptr, "TesuActionScriptSrcLink"};
const char* const ActionScriptSrcLink::FieldName = "name";
const char* const ActionScriptSrcLink::FieldI = "i";
const char* const ActionScriptSrcLink::FieldLen = "len";
const char* const ActionScriptSrcLink::FieldLink = "link";

ActionScriptSrcLink::ActionScriptSrcLink()
    : name(*this, FieldName), i(*this, FieldI), len(*this, FieldLen), link(*this, FieldLink) {}

ActionScriptSrcLink::~ActionScriptSrcLink() = default;

const Ko::Kest::ClassInfo& ActionScriptSrcLink::getClassInfo() const { return classInfo; }

const Ko::Kest::ClassInfo ActionScript::classInfo = {&Action::classInfo, "TesuActionScript"};
const char* const ActionScript::FieldDefines = "defines";
// Must stay matched with ActionScriptDefine::FieldActionBackFields, which names "defines": each
// side finds the other by these names. The null ends the list.
const char* const ActionScript::FieldDefinesBackFields[2] = {"action", nullptr};
const char* const ActionScript::FieldLinks = "links";

ActionScript::ActionScript() : defines(*this, FieldDefines, FieldDefinesBackFields, 0), links(*this, FieldLinks) {}

// The source's links are handed over, but "defines" is built empty.
ActionScript::ActionScript(const ActionScript& src)
    : Action(src), defines(*this, FieldDefines, FieldDefinesBackFields, 0), links(*this, src.links) {}

ActionScript::~ActionScript() = default;

const Ko::Kest::ClassInfo& ActionScript::getClassInfo() const { return classInfo; }

const Ko::Kest::ClassInfo ActionScriptFile::classInfo = {&ActionScript::classInfo, "TesuActionScriptFile"};
const char* const ActionScriptFile::FieldFilePath = "filePath";
const char* const ActionScriptFile::FieldAbsFilePath = "absFilePath";

// The path is stored as given. Normalising waits until the script has a project, because the path
// handlers are connected only then.
ActionScriptFile::ActionScriptFile(const std::string& path)
    : filePath(*this, FieldFilePath, 0, path), absFilePath(*this, FieldAbsFilePath, Field::FlagTransient) {
    init();
}

ActionScriptFile::ActionScriptFile(const ActionScriptFile& src)
    : ActionScript(src),
      filePath(*this, FieldFilePath, 0, src.filePath.get()),
      absFilePath(*this, FieldAbsFilePath, Field::FlagTransient, src.absFilePath.get()) {
    // A guard bit carried over from the source would silence its handler for good: the handler
    // returns before it creates a FlagGuard, so nothing would lower the bit.
    clearFlags(FlagInFilePath | FlagInAbsFilePath);
    init();
}

ActionScriptFile::~ActionScriptFile() = default;

void ActionScriptFile::init() {
    // The slot connected below hears only later changes, so a project already set is handled here.
    // The null old value differs from it and gets past the early return in onProjectSigSet.
    if (project.get().getClass()) {
        const PtrT<Ko::Kest::Object> none;
        onProjectSigSet(FieldPtrDblLink::SigSetData(none));
    }
    // After Action's own slot: a script that leaves its project unlinks
    // first.
    project.sigSet.connect([this](const FieldPtrDblLink::SigSetData& d) { onProjectSigSet(d); });
}

const Ko::Kest::ClassInfo& ActionScriptFile::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> ActionScriptFile::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId ActionScriptFile::getClassId() const { return ClassId::ActionScriptFile; }

// Null without a project or when the project has no "fileDir"; the path handlers then normalise
// their own field and leave the other one alone.
PtrT<Ko::Kest::FieldString> ActionScriptFile::findFileDir() const {
    const RefT<Ko::Kest::Object> p(project.get());
    if (!p) return {};
    return p->findField<Ko::Kest::FieldString>(Project::FieldFileDir);
}

void ActionScriptFile::onProjectSigSet(const FieldPtrDblLink::SigSetData& data) {
    // Setting the same project again keeps the connections and derives nothing anew.
    if (data.oldValue.getClass() == project.get().getClass()) return;
    filePathConn_.disconnect();
    absFilePathConn_.disconnect();
    fileDirConn_.disconnect();
    if (!project.get().getClass()) return;
    filePathConn_ = filePath.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { onFilePathSigSet(); });
    absFilePathConn_ =
        absFilePath.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { onAbsFilePathSigSet(); });
    if (const PtrT<Ko::Kest::FieldString> dir = findFileDir()) {
        // A new "fileDir" keeps the relative path and recomputes the absolute one: with "a.txt",
        // going from "/p" to "/q" turns "/p/a.txt" into "/q/a.txt".
        fileDirConn_ = dir->sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { onFilePathSigSet(); });
        // Needs filePathConn_ in place: if the path has to be normalised, the handler only writes
        // it back and relies on that slot to run again and derive the absolute path.
        onFilePathSigSet();
    }
}

namespace {

/// Raises one guard bit of an object's flags for a scope and puts back its
/// previous state.
class FlagGuard {
public:
    // The old state is read in the initialiser list, before the body raises the bit.
    FlagGuard(Flags& flags, std::uint32_t bit) : flags_(flags), bit_(bit), had_(flags.testFlags(bit)) {
        flags.setFlags(bit);
    }
    ~FlagGuard() { flags_.setFlags(bit_, had_); }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    Flags& flags_;
    std::uint32_t bit_;
    bool had_;
};

} // namespace

// With "fileDir" at "/p", writing "sub\a.txt" first stores "sub/a.txt" and re-enters. The second
// run sets "absFilePath" to "/p/sub/a.txt", whose handler finds FlagInFilePath raised and does not
// write back.
void ActionScriptFile::onFilePathSigSet() {
    if (testFlags(FlagInFilePath)) return;
    const std::string normal = makeFilePath(filePath.get());
    if (normal != filePath.get()) {
        // Written before the guard is raised, since the nested call does the rest of the work;
        // under the guard it would return at once and leave the absolute path stale.
        filePath.set(normal);
        return;
    }
    FlagGuard guard(*this, FlagInFilePath);
    if (testFlags(FlagInAbsFilePath)) return;
    if (const PtrT<Ko::Kest::FieldString> dir = findFileDir()) absFilePath.set(addBaseDir(filePath.get(), dir->get()));
}

// Mirror of onFilePathSigSet. With "fileDir" at "/p", "/p/a.txt" gives the relative path "a.txt",
// while "/q/a.txt" lies outside and is stored whole in "filePath".
void ActionScriptFile::onAbsFilePathSigSet() {
    if (testFlags(FlagInAbsFilePath)) return;
    const std::string normal = makeFilePath(absFilePath.get());
    if (normal != absFilePath.get()) {
        absFilePath.set(normal);
        return;
    }
    FlagGuard guard(*this, FlagInAbsFilePath);
    // Reached with the bit raised when onFilePathSigSet is writing the absolute path; clipping it
    // here would overwrite the path the caller just set.
    if (testFlags(FlagInFilePath)) return;
    if (const PtrT<Ko::Kest::FieldString> dir = findFileDir()) filePath.set(clipBaseDir(absFilePath.get(), dir->get()));
}

const Ko::Kest::ClassInfo ActionScriptText::classInfo = {&ActionScript::classInfo, "TesuActionScriptText"};
const char* const ActionScriptText::FieldText = "text";

ActionScriptText::ActionScriptText() : text(*this, FieldText) {}

// The source is held in "text" itself, so there are no paths to keep in step and no slots to
// connect for the copy.
ActionScriptText::ActionScriptText(const ActionScriptText& src)
    : ActionScript(src), text(*this, FieldText, 0, src.text.get()) {}

ActionScriptText::~ActionScriptText() = default;

const Ko::Kest::ClassInfo& ActionScriptText::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> ActionScriptText::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId ActionScriptText::getClassId() const { return ClassId::ActionScriptText; }

} // namespace Ko::Tesu::Kest

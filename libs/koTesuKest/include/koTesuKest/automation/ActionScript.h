// Action scripts: the script text lives in a file (ActionScriptFile) or in
// the object (ActionScriptText); a script owns the defines its text refers
// to and may carry named source links.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKest/automation/Action.h>
#include <koTesuKest/model/MFieldDblLink.h>

#include <string>

namespace Ko::Tesu::Kest {

class ActionScriptDefine;

/// A named stretch of a script's source ("i" and "len") that refers to a
/// model object. Only loaded, saved and copied here.
class ActionScriptSrcLink : public Ko::Kest::Object {
public:
    /// "TesuActionScriptSrcLink", without a parent record.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldName; //!< "name"
    static const char* const FieldI;    //!< "i"
    static const char* const FieldLen;  //!< "len"
    static const char* const FieldLink; //!< "link"

    ActionScriptSrcLink();
    ~ActionScriptSrcLink() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;

    Ko::Kest::FieldString name;
    Ko::Kest::FieldInt i;
    Ko::Kest::FieldInt len;
    Ko::Kest::FieldPtrT<Ko::Tesu::Kest::Class> link;
};

/// The abstract script: its defines and its source links.
class ActionScript : public Action {
public:
    /// "TesuActionScript".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldDefines;              //!< "defines"
    static const char* const FieldDefinesBackFields[2]; //!< {"action"}
    static const char* const FieldLinks;                //!< "links"

    ~ActionScript() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;

    MFieldRefDblLinkT<ActionScriptDefine> defines;   //!< owned defines
    Ko::Kest::MFieldRefT<ActionScriptSrcLink> links; //!< source links; a copy shares them

protected:
    ActionScript();
    /// No defines; the same source-link objects as the source.
    ActionScript(const ActionScript& src);
};

/// A script whose text is read from a file. "filePath" is relative to the
/// project's directory when the file lies below it; "absFilePath" is the
/// same path made absolute. While the script belongs to a project, each of
/// the two follows the other and both keep "/" separators.
class ActionScriptFile : public ActionScript {
public:
    /// "TesuActionScriptFile".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldFilePath;    //!< "filePath"
    static const char* const FieldAbsFilePath; //!< "absFilePath"

    explicit ActionScriptFile(const std::string& filePath = std::string());
    ActionScriptFile(const ActionScriptFile& src);
    ~ActionScriptFile() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldString filePath;
    Ko::Kest::FieldString absFilePath; //!< derived, not saved

private:
    // Guard bits in the object's own flags while a path handler writes.
    static constexpr std::uint32_t FlagInFilePath = 0x1;
    static constexpr std::uint32_t FlagInAbsFilePath = 0x2;

    void init();
    void onProjectSigSet(const FieldPtrDblLink::SigSetData& data);
    void onFilePathSigSet();
    void onAbsFilePathSigSet();
    /// The project's "fileDir"; empty when the project has no such field.
    PtrT<Ko::Kest::FieldString> findFileDir() const;

    Ko::Kest::ScopedConnection filePathConn_;
    Ko::Kest::ScopedConnection absFilePathConn_;
    Ko::Kest::ScopedConnection fileDirConn_;
};

/// A script whose text is held in the object.
class ActionScriptText : public ActionScript {
public:
    /// "TesuActionScriptText".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldText; //!< "text"

    ActionScriptText();
    ActionScriptText(const ActionScriptText& src);
    ~ActionScriptText() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldString text;
};

} // namespace Ko::Tesu::Kest

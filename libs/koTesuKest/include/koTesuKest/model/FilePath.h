// FilePath: a model object that names one file.
//
// The saved path ("filePath") is relative to the project directory when the
// file lies below it, else absolute; the transient "absFilePath" is the
// file's absolute path. While the object belongs to a project, writing
// either path derives the other, and a change of the project's "fileDir"
// keeps the file's absolute location and recomputes the saved path.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/PathPair.h>

#include <string>

namespace Ko::Tesu::Kest {

class FilePath : public DataClass {
public:
    /// "TesuFilePath".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldFilePath;    //!< "filePath"
    static const char* const FieldAbsFilePath; //!< "absFilePath"
    /// No names: "project" is set only by the project's lists.
    static const char* const FieldProjectBackFields[1];

    explicit FilePath(const std::string& filePath = std::string());
    /// Both paths copied; the copy starts without a project.
    FilePath(const FilePath& src);
    ~FilePath() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The project of the object in "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLink project;           //!< the owning project or library
    Ko::Kest::FieldString filePath;    //!< saved path
    Ko::Kest::FieldString absFilePath; //!< absolute path, not saved

private:
    void init();
    void onProjectSigSet(const FieldPtrDblLink::SigSetData& data);
    void attach(bool hadProject);

    detail::PathPair paths_;
};

} // namespace Ko::Tesu::Kest

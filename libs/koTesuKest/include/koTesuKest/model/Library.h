// Library: a project whose objects other projects take copies of.
//
// Beside the content of a project it holds a tree of folders and entries
// that presents parts of that content to the user.
#pragma once

#include <koKest/ModifyManager.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Project.h>

#include <string>

namespace Ko::Tesu::Kest {

class LibFilePath;

class Library : public Project {
public:
    /// "TesuLibrary", below Project.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldLibFilePath;          //!< "libFilePath"
    static const char* const FieldFolders;              //!< "folders"
    static const char* const FieldEntries;              //!< "entries"
    static const char* const FieldModified;             //!< "modified"
    static const char* const FieldFoldersBackFields[2]; //!< {"parent"}
    static const char* const FieldEntriesBackFields[2]; //!< {"parent"}

    explicit Library(const std::string& name = std::string());
    /// The project part and "libFilePath"; no folders, no entries.
    Library(const Library& src);
    ~Library() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    /// The only way to write "libFilePath"; other writes raise
    /// Ko::Kest::ErrorFieldLocked.
    void setLibFilePath(const RefT<LibFilePath>& path);

    Ko::Kest::FieldPtrT<LibFilePath> libFilePath; //!< the path that names this library's file (not saved)
    MFieldRefDblLinkT<LibFolder> folders;         //!< top-level folders
    MFieldRefDblLinkT<LibEntry> entries;          //!< top-level entries
    /// TRUE once a stored field anywhere in the library's tree changed since
    /// the flag was last written FALSE (not saved, so not watched itself).
    Ko::Kest::FieldBool modified;

private:
    void init();
    void onModifyManagerSigChange();
    void onModifiedSigSet(bool oldValue);

    bool unlockLibFilePath_ = false;
    bool inModifiedSigSet_ = false;
    /// Watches every stored field reached from this library.
    Ko::Kest::ModifyManager modifyManager_{Ko::Kest::Field::FlagTransient, 0};
};

} // namespace Ko::Tesu::Kest

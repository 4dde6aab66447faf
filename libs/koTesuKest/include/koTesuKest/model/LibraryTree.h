// The folders and entries of a library.
//
// A library presents parts of its content as a tree: folders group
// sub-folders and entries, an entry names the products, processes and
// resources a user can take from the library, with an optional preview
// image. Every node of the tree knows its library through the chain of
// parents.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

#include <string>

namespace Ko::Tesu::Kest {

class LibEntry;
class Library;
class Object;
class Process;
class Project;

namespace detail {
/// Keeps a tree node's derived "library" in step with its parent.
class LibraryFollower {
public:
    LibraryFollower(FieldPtrDblLink& parent, Ko::Kest::FieldPtrT<Library>& library);
    LibraryFollower(const LibraryFollower&) = delete;
    LibraryFollower& operator=(const LibraryFollower&) = delete;

private:
    void onParentSigSet();

    FieldPtrDblLink& parent_;
    Ko::Kest::FieldPtrT<Library>& library_;
    Ko::Kest::ScopedConnection parentLibraryConn_;
    Ko::Kest::ScopedConnection parentConn_;
};
} // namespace detail

/// A folder of a library: sub-folders and entries under a name.
class LibFolder : public DataClass {
public:
    /// "TesuLibFolder".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldParent;               //!< "parent"
    static const char* const FieldFolders;              //!< "folders"
    static const char* const FieldEntries;              //!< "entries"
    static const char* const FieldLibrary;              //!< "library"
    static const char* const FieldFoldersBackFields[2]; //!< {"parent"}
    static const char* const FieldEntriesBackFields[2]; //!< {"parent"}

    explicit LibFolder(const std::string& name = std::string());
    /// "name" and "comment"; everything else starts empty.
    LibFolder(const LibFolder& src);
    ~LibFolder() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The folder's library.
    RefT<DataClass> getProject() const override;

    FieldPtrDblLink parent; //!< the folder or library that lists this one (not saved)
    Ko::Kest::FieldString name;
    Ko::Kest::FieldString comment;
    MFieldRefDblLinkT<LibFolder> folders;
    MFieldRefDblLinkT<LibEntry> entries;
    Ko::Kest::FieldPtrT<Library> library; //!< derived from the parents (not saved)

private:
    detail::LibraryFollower follower_;
};

/// An entry of a library: the objects a user takes from it, and a preview
/// image whose relative and absolute paths follow the library's folder.
class LibEntry : public DataClass {
public:
    /// "TesuLibEntry".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldParent;               //!< "parent"
    static const char* const FieldProducts;             //!< "products"
    static const char* const FieldProcesses;            //!< "processes"
    static const char* const FieldResources;            //!< "resources"
    static const char* const FieldImageFilePath;        //!< "imageFilePath"
    static const char* const FieldImageAbsFilePath;     //!< "imageAbsFilePath"
    static const char* const FieldLibrary;              //!< "library"
    static const char* const FieldTouchpoint;           //!< "touchpoint" (a dynamic field)
    static const char* const FieldObjectsBackFields[2]; //!< {"parent"}

    explicit LibEntry(const std::string& name = std::string());
    /// "name", "comment" and both image paths; everything else starts empty.
    LibEntry(const LibEntry& src);
    ~LibEntry() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The entry's library.
    RefT<DataClass> getProject() const override;

    FieldPtrDblLink parent; //!< the folder or library that lists this entry (not saved)
    Ko::Kest::FieldString name;
    Ko::Kest::FieldString comment;
    MFieldPtrDblLinkT<Object> products;
    MFieldPtrDblLinkT<Process> processes;
    MFieldPtrDblLinkT<Object> resources;
    Ko::Kest::FieldString imageFilePath;    //!< relative to the library's folder when below it
    Ko::Kest::FieldString imageAbsFilePath; //!< not saved
    Ko::Kest::FieldPtrT<Library> library;   //!< derived from the parents (not saved)

private:
    void onLibrarySigSet();
    void onImageFilePathSigSet();
    void onImageAbsFilePathSigSet();
    void onLibraryFileDirSigSet();

    bool inImageFilePath_ = false;
    bool inImageAbsFilePath_ = false;
    PtrT<Ko::Kest::Object> attached_;
    Ko::Kest::ScopedConnection imageFilePathConn_;
    Ko::Kest::ScopedConnection imageAbsFilePathConn_;
    Ko::Kest::ScopedConnection fileDirConn_;
    detail::LibraryFollower follower_;
};

} // namespace Ko::Tesu::Kest

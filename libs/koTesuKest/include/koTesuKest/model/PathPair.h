// The saved relative path and the transient absolute path of a model object,
// kept in step with each other and with its project's folder.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest::detail {

/// Used by the classes that name a file (FilePath, Texture). While the owner
/// has a project: a new relative path is normalised and, when the project
/// has a non-empty "fileDir", gives the absolute path; a new absolute path is
/// normalised and gives the relative path (clipped to "fileDir", or the same
/// text when the project has no such field); a new "fileDir" keeps an
/// absolute path and recomputes the relative one.
class PathPair {
public:
    PathPair(Ko::Kest::FieldString& filePath, Ko::Kest::FieldString& absFilePath, FieldPtrDblLink& project);
    PathPair(const PathPair&) = delete;
    PathPair& operator=(const PathPair&) = delete;

    /// Follows the project now in "project": drops the old connections and,
    /// with a project, connects the handlers and, when it has a "fileDir",
    /// derives the absolute path once.
    void attach();

private:
    PtrT<Ko::Kest::FieldString> findFileDir() const;
    void onFilePathSigSet();
    void onAbsFilePathSigSet();
    void onProjectFileDirSigSet();

    Ko::Kest::FieldString& filePath_;
    Ko::Kest::FieldString& absFilePath_;
    FieldPtrDblLink& project_;
    bool inFilePath_ = false;
    bool inAbsFilePath_ = false;
    Ko::Kest::ScopedConnection filePathConn_;
    Ko::Kest::ScopedConnection absFilePathConn_;
    Ko::Kest::ScopedConnection fileDirConn_;
};

} // namespace Ko::Tesu::Kest::detail

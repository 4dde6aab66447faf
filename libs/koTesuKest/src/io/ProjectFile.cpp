// Loading and saving a project.
#include <koTesuKest/io/ProjectFile.h>

#include <koTesuKest/edit/GeoVerify.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Paths.h>
#include <koTesuKest/model/Project.h>

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>
#include <koUtil/Time.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace Ko::Tesu::Kest {

// Loads projects and libraries from an XML file plus the binary data files it names, and saves
// projects the same way. Both kinds of load run through loadWith(), which reads the XML, sets the
// directory and then calls back for the data. A save goes through saveFiles(): data file first,
// then the pruned project as a temporary XML file, then a backup of the previous version, then the
// rename into place. The noData flag links the two directions: a save sets it when no object needs
// a data file, and a load then does not assume one.
const char* const _InfoLoadFile_1 = "[Ko::Tesu::Kest::InfoLoadFile_1]Load file '%1'...";
const char* const _InfoLoadFileDoneAfter_1 = "[Ko::Tesu::Kest::InfoLoadFileDoneAfter_1]Loading done (after %1).";
const char* const _InfoLoadData = "[Ko::Tesu::Kest::InfoLoadData]Load data...";
const char* const _InfoSaveFile_1 = "[Ko::Tesu::Kest::InfoSaveFile_1]Save file '%1'...";
const char* const _InfoRemoveFile_1 = "[Ko::Tesu::Kest::InfoRemoveFile_1]Remove file '%1'...";
const char* const _ErrorRemoveFile_1 = "[Ko::Tesu::Kest::ErrorRemoveFile_1]Cannot remove file '%1'!";
const char* const _InfoRenameFile_1_to_2 = "[Ko::Tesu::Kest::InfoRenameFile_1_to_2]Rename file '%1' to '%2'...";
const char* const _ErrorRenameFile_1_to_2 = "[Ko::Tesu::Kest::ErrorRenameFile_1_to_2]Cannot rename file '%1' to '%2'!";
const char* const _InfoSaveDone = "[Ko::Tesu::Kest::InfoSaveDone]Saving done.";

ErrorSavePackAndGoFallback::ErrorSavePackAndGoFallback() = default;

namespace {

// 20 MiB (20 * 1024 * 1024), allocated for the length of one writeDataFile() call.
constexpr std::size_t StreamBufferSize = 20971520;
// Differs from PackFlags by the one bit 0x20, so a normal save and savePackAndGo() do not ask
// Data::save() for the same thing.
constexpr std::uint32_t SaveFlags = 0x3E;
constexpr std::uint32_t PackFlags = 0x1E;
constexpr std::uint32_t ApplyFlags = 0x1E;

std::string dirOf(const std::string& path) {
    std::string dir, name;
    splitFilePath(path.c_str(), dir, name);
    return dir;
}

void info(ErrorManager& errorManager, const std::string& text) { errorManager.log.log(LogLevelInfo, text); }

// Reads the data files in list order, skipping empty entries. Geometry is verified once at the
// end, because an object is only complete when the file it points to has been read.
void loadDataFiles(Project& project, ErrorManager& errorManager, Progress& progress) {
    for (std::uint64_t i = 0; i < project.dataFilePaths.getNum(); ++i) {
        RefT<FilePath> file = project.dataFilePaths.get(i);
        if (!file) continue;
        std::string text = compose(getLocText(_InfoLoadFile_1), file->absFilePath.get());
        info(errorManager, text);
        Progress::Push level(progress, text);
        loadData(project, file, errorManager, progress);
    }
    Progress::Push level(progress, getLocText(_InfoVerifyGeo));
    verifyGeo(project, true, errorManager, progress);
}

/// Adds to the project's data files the file at `path`, named as the
/// project's own path is (relative to the working directory or absolute):
/// the project keeps it relative to its directory.
RefT<FilePath> addDataFilePath(Project& project, const std::string& path) {
    RefT<FilePath> file(new FilePath());
    project.dataFilePaths.add(PtrT<Ko::Kest::Object>(file));
    file->absFilePath.set(path);
    return file;
}

// For a project that names no data file: "a/b.tesu" gets "a/b.tesu.data", and each body prototype,
// each texture and the VCD materials are pointed at it, since nothing in the XML says where their
// data lies.
void addDefaultDataFile(Project& project, const std::string& path) {
    RefT<FilePath> file = addDataFilePath(project, path + ".data");
    PtrT<Ko::Kest::Object> ptr(file.get());
    for (std::uint64_t i = 0; i < project.bodyProtos.getNum(); ++i)
        if (RefT<BodyProto> proto = project.bodyProtos.get(i)) proto->dataFilePath.set(ptr);
    for (std::uint64_t i = 0; i < project.textures.getNum(); ++i)
        if (RefT<Texture> texture = project.textures.get(i)) texture->dataFilePath.set(ptr);
    project.vcdMatDataFilePath.set(ptr);
}

// The frame of every load: messages, progress and timing around reading
// the XML (`readXml`, which gives the root) and loading what it names
// (`loadRest`, given the root as a T).
template <class T, class ReadXml, class LoadRest>
RefT<T> loadWith(const std::string& path, ErrorManager& errorManager, Progress& progress, const ReadXml& readXml,
                 const LoadRest& loadRest) {
    std::string text = compose(getLocText(_InfoLoadFile_1), path);
    info(errorManager, text);
    Time start(Time::Now);
    progress.update(0.0);
    RefT<T> root;
    {
        Progress::Push level(progress, text);
        // The object given by readXml() lives until the end of this statement, so the new
        // reference is taken before the temporary one goes. A root of another class becomes null,
        // and the caller gets null without the "done" message.
        root = RefT<T>(dynamic_cast<T*>(readXml().get()));
        if (!root) return root;
    }
    // Has to come before loadRest(), because data file paths are kept relative to this directory.
    root->fileDir.set(dirOf(path));
    loadRest(*root);
    progress.update(1.0);
    info(errorManager, compose(getLocText(_InfoLoadFileDoneAfter_1), niceTime(Time(Time::Now) - start)));
    return root;
}

// Adds to loadWith() what only projects need: the default data file, the loading of all data files
// and the monitoring of changes.
template <class ReadXml>
RefT<Project> loadProject(const std::string& path, ErrorManager& errorManager, Progress& progress,
                          const ReadXml& readXml) {
    return loadWith<Project>(path, errorManager, progress, readXml, [&](Project& project) {
        progress.update(0.5);
        // An empty list alone is ambiguous. With noData set, the project was saved without any
        // data and no file is looked for; without it, the data is expected beside the project.
        if (project.dataFilePaths.getNum() == 0 && !project.noData.get()) addDefaultDataFile(project, path);
        loadDataFiles(project, errorManager, progress);
        // Stays last: the steps before it still fill in and repair the data that is to be
        // monitored.
        project.monitorDataModification();
    });
}

// Local time as 14 digits, year first and seconds last, so that stamps sort by time as plain text.
// tm_year counts from 1900 and tm_mon from 0, hence the additions: a tm_mon of 2 is written as
// "03".
std::string makeTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return uintToStr(unsigned(tm.tm_year + 1900), 10, 4, '0') + uintToStr(unsigned(tm.tm_mon + 1), 10, 2, '0') +
           uintToStr(unsigned(tm.tm_mday), 10, 2, '0') + uintToStr(unsigned(tm.tm_hour), 10, 2, '0') +
           uintToStr(unsigned(tm.tm_min), 10, 2, '0') + uintToStr(unsigned(tm.tm_sec), 10, 2, '0');
}

bool exists(const std::string& path) { return fileTest(getLocFilePath(path).c_str(), FileTest::Exists); }

// Two saves within one second would get the same stamp; a data file that is
// still in use must never be overwritten, so the later one gets a number.
std::string makeNewDataFilePath(const std::string& path) {
    const std::string stamp = makeTimeStamp();
    std::string name = makeDataFilePath(path, stamp);
    // With stamp S the names tried are S, S_1, S_2 and so on up to S_9999; if that one exists too,
    // the save is given up. The test and the later opening are separate steps, so the name is free
    // only as of this check.
    for (unsigned n = 1; exists(name); ++n) {
        if (n > 9999) throw ErrorSaveFile(path);
        name = makeDataFilePath(path, stamp + "_" + uintToStr(n));
    }
    return name;
}

// A file that is not there counts as removed; one that cannot be removed ends the save with an
// exception.
void removeFile(const std::string& path, ErrorManager& errorManager) {
    if (!exists(path)) return;
    info(errorManager, compose(getLocText(_InfoRemoveFile_1), path));
    errno = 0;
    if (!unlinkFile(getLocFilePath(path).c_str()))
        throw ErrorSystem(compose(getLocText(_ErrorRemoveFile_1), path), errno);
}

// Every data file some object still points to; the walk follows ownership
// (reference fields) and stops once all are found.
void walkDataFilePointers(const Ko::Kest::Object& obj, std::set<const Ko::Kest::Object*>& left,
                          std::set<const Ko::Kest::Object*>& seen) {
    // An object is entered once only, which ends cycles and spares shared objects a second walk.
    if (left.empty() || !seen.insert(&obj).second) return;
    for (std::uint64_t i = 0; i < obj.getNumFields() && !left.empty(); ++i) {
        const Ko::Kest::Field* field = obj.getField(i).get();
        if (!field) continue;
        switch (field->getType()) {
            case Ko::Kest::Field::TypePtr:
                // A plain pointer marks its target as used but is not followed, since its owner is
                // reached through a reference field. Null or an object that is no data file is not
                // in the set, and erasing it does nothing.
                if (auto* f = dynamic_cast<const Ko::Kest::FieldPtr*>(field)) left.erase(f->get().get());
                break;
            case Ko::Kest::Field::TypeRef:
                if (auto* f = dynamic_cast<const Ko::Kest::FieldRef*>(field))
                    if (f->get()) walkDataFilePointers(*f->get(), left, seen);
                break;
            case Ko::Kest::Field::TypePtrs:
                if (auto* f = dynamic_cast<const Ko::Kest::MFieldPtrs*>(field))
                    for (std::uint64_t k = 0; k < f->getNum(); ++k) left.erase(f->get(k).get());
                break;
            case Ko::Kest::Field::TypeRefs:
                if (auto* f = dynamic_cast<const Ko::Kest::MFieldRefs*>(field))
                    for (std::uint64_t k = 0; k < f->getNum(); ++k)
                        if (f->get(k)) walkDataFilePointers(*f->get(k), left, seen);
                break;
            default: break;
        }
    }
}

// Drops the entries no object points to. With files A, B and C of which only B is used, A and C
// are left over, the list ends as B alone and noData is false. With none used, the list ends empty
// and noData is true. Only entries go: the files stay on disk, where the backup of the project may
// still name them.
void pruneDataFilePaths(Project& project) {
    std::set<const Ko::Kest::Object*> left;
    for (std::uint64_t i = 0; i < project.dataFilePaths.getNum(); ++i)
        if (RefT<FilePath> f = project.dataFilePaths.get(i)) left.insert(f.get());
    // Counted before the walk, which takes the used files out of the set.
    std::size_t all = left.size();
    std::set<const Ko::Kest::Object*> seen;
    // The list of data files itself owns them and does not count.
    seen.insert(nullptr);
    for (std::uint64_t i = 0; i < project.dataFilePaths.getNum(); ++i)
        if (RefT<FilePath> f = project.dataFilePaths.get(i)) seen.insert(f.get());
    walkDataFilePointers(project, left, seen);
    // Also true for a list that was empty from the start (0 == 0), so that the next load does not
    // assume a default data file.
    project.noData.set(left.size() == all);
    for (const Ko::Kest::Object* obj : left) {
        // The index is searched afresh for each entry because a removal shifts those behind it.
        // `obj` is only compared, never followed: the removal may free it.
        for (std::uint64_t i = 0; i < project.dataFilePaths.getNum(); ++i)
            if (project.dataFilePaths.get(i).get() == obj) {
                project.dataFilePaths.remove(i);
                break;
            }
    }
}

// Writes the data to the new file `name` and enters that file in the project. `path` is the
// project file and serves only for the error messages.
void writeDataFile(Project& project, const std::string& path, const std::string& name, std::uint32_t flags,
                   ErrorManager& errorManager, Progress& progress) {
    RefT<FilePath> file = addDataFilePath(project, name);
    std::string text = compose(getLocText(_InfoSaveFile_1), name);
    info(errorManager, text);
    Progress::Push level(progress, text);
    // Cleared so that a value found after a failure comes from this call and not from an older
    // one; if it is still 0, the error is thrown without a system reason.
    errno = 0;
    // Left uninitialised: large payloads bypass the buffer, so most of its
    // pages are never touched.
    std::unique_ptr<char[]> buffer(new char[StreamBufferSize]);
    // Declared after the buffer, so that the stream is destroyed first and never holds freed
    // memory. The buffer is set before open(), since the standard library may ignore it on a file
    // already open.
    std::ofstream os;
    os.rdbuf()->pubsetbuf(buffer.get(), std::streamsize(StreamBufferSize));
    os.open(getLocFilePath(name), std::ios::binary | std::ios::trunc);
    if (!os) {
        if (errno) throw ErrorOpenFile(path, CheckErrNo);
        throw ErrorOpenFile(path);
    }
    Data::Blocks blocks;
    // A data file cut short (a full disk) is of no use to any project: it
    // goes, and the reason stays with the error.
    const auto removeCut = [&] {
        // Closing and unlinking can change errno, which the handler reads afterwards, so it is put
        // back at the end. Stream exceptions are switched off in between, or close() could throw
        // out of the handler.
        const int errNo = errno;
        os.exceptions(std::ios::goodbit);
        os.close();
        unlinkFile(getLocFilePath(name).c_str());
        errno = errNo;
    };
    try {
        // From here a failed write throws at once, so Data::save() need not test the stream after
        // each step. The open above was tested by hand to report its own kind of error.
        os.exceptions(std::ios::failbit | std::ios::badbit);
        Data::save(project, os, name, flags, blocks, errorManager, progress);
        // Closed inside the try block because up to a whole buffer may still be unwritten. The
        // destructor would flush it too, but would swallow a failure.
        os.close();
    } catch (const std::ios_base::failure&) {
        removeCut();
        if (errno) throw ErrorSaveFile(path, CheckErrNo);
        throw ErrorSaveFile(path);
    } catch (...) {
        removeCut();
        throw;
    }
    // Reached only when the file is complete and closed; each failure above leaves by an
    // exception.
    blocks.apply(project, ApplyFlags);
}

// The one path by which projects reach the disk. `name` is used only if `withData` is set, and
// `ids` may be null. Until the last rename, `path` still holds the previous version, so an
// exception from an earlier step does not damage it.
void saveFiles(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path, bool withData,
               const std::string& name, std::uint32_t flags, ErrorManager& errorManager, Progress& progress,
               Ko::Kest::Xml::ObjIdMap* ids) {
    // The temporary goes where a file is or none: a folder or a FIFO in its
    // place refuses the save as its writer would, but before a data file is
    // written that no project would name.
    const std::string tmp = path + ".tmp";
    if (!canSaveOver(tmp)) throw ErrorOpenFile(tmp, CheckErrNo);
    // Set before the data file is added, whose path is kept relative to this directory.
    project.fileDir.set(dirOf(path));
    progress.update(0.0);
    if (withData) writeDataFile(project, path, name, flags, errorManager, progress);
    // Placed between the two writers: it must see the pointers to the new data file, and the XML
    // must carry the shortened list and the noData flag.
    pruneDataFilePaths(project);
    // No object points to any data file, so not to the new one either: nothing would ever read it.
    if (withData && project.noData.get()) removeFile(name, errorManager);

    std::string text = compose(getLocText(_InfoSaveFile_1), tmp);
    info(errorManager, text);
    progress.update(0.2);
    {
        Progress::Push level(progress, text);
        RefT<Ko::Kest::Exporter::Context> base = exporter.open(RefT<Ko::Kest::Object>(&project));
        auto* context = dynamic_cast<Ko::Kest::Xml::Exporter::Context*>(base.get());
        // The map can be passed only to an XML context. With another one the project is saved all
        // the same and the map is left as it was.
        if (ids && context)
            context->save(tmp, errorManager, progress, *ids, 2, 0);
        else
            base->save(tmp, errorManager, progress);
    }
    progress.update(0.4);
    const std::string bak = path + ".bak";
    // The old backup has to go first, because neither create_hard_link() nor copy_file() without
    // options replaces an existing file.
    removeFile(bak, errorManager);
    progress.update(0.6);
    namespace fs = std::filesystem;
    std::error_code ec;
    // The previous version becomes the backup without leaving its place, so
    // that a failed final rename still leaves the project file in place.
    if (exists(path)) {
        info(errorManager, compose(getLocText(_InfoRenameFile_1_to_2), path, bak));
        // A link costs no copying, but some file systems have none; then the file is copied, and
        // only if that fails too does the save stop.
        fs::create_hard_link(getLocFilePath(path), getLocFilePath(bak), ec);
        if (ec) {
            ec.clear();
            fs::copy_file(getLocFilePath(path), getLocFilePath(bak), ec);
        }
        if (ec) throw ErrorSystem(compose(getLocText(_ErrorRenameFile_1_to_2), path, bak), ec.value());
    }
    progress.update(0.8);
    info(errorManager, compose(getLocText(_InfoRenameFile_1_to_2), tmp, path));
    // The temporary lies in the same directory, so this is a rename within one file system that
    // replaces `path` in a single step. A hard-linked backup keeps the old contents, since only
    // the name `path` moves to the new file.
    fs::rename(getLocFilePath(tmp), getLocFilePath(path), ec);
    if (ec) throw ErrorSystem(compose(getLocText(_ErrorRenameFile_1_to_2), tmp, path), ec.value());
    progress.update(1.0);
    info(errorManager, getLocText(_InfoSaveDone));
}

// True as soon as one body prototype, one texture or the VCD materials point to no data file.
// Empty entries do not count. If all have one, a save writes the XML alone and goes on using the
// existing data files.
bool needsDataFile(const Project& project) {
    for (std::uint64_t i = 0; i < project.bodyProtos.getNum(); ++i) {
        RefT<BodyProto> proto = project.bodyProtos.get(i);
        if (proto && !proto->dataFilePath.get()) return true;
    }
    for (std::uint64_t i = 0; i < project.textures.getNum(); ++i) {
        RefT<Texture> texture = project.textures.get(i);
        if (texture && !texture->dataFilePath.get()) return true;
    }
    return !project.vcdMatDataFilePath.get();
}

// The normal save, which leaves existing data files in use. That works only while they lie in the
// directory the project is saved to.
void saveImpl(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path, ErrorManager& errorManager,
              Progress& progress, Ko::Kest::Xml::ObjIdMap* ids) {
    // Both sides go through makeCmpFilePath(), so that they are compared in the same form. A
    // project saved to "b" with a data file in "a" throws here, before a file or the project is
    // changed, and the caller can still turn to savePackAndGo().
    const std::string dir = makeCmpFilePath(dirOf(path));
    for (std::uint64_t i = 0; i < project.dataFilePaths.getNum(); ++i) {
        RefT<FilePath> file = project.dataFilePaths.get(i);
        if (file && makeCmpFilePath(dirOf(file->absFilePath.get())) != dir) throw ErrorSavePackAndGoFallback();
    }
    bool withData = needsDataFile(project);
    // The new name is worked out in any case, but goes unused when `withData` is false.
    saveFiles(exporter, project, path, withData, makeNewDataFilePath(path), SaveFlags, errorManager, progress, ids);
}

} // namespace

// The stamp goes before the last ".tesu": "a/b.tesu" with stamp S gives "a/b_S.tesu.data". A path
// without it just gets the end added: "a/b" gives "a/b_S.data".
std::string makeDataFilePath(const std::string& path, const std::string& stamp) {
    std::size_t at = path.rfind(".tesu");
    if (at == std::string::npos) return path + "_" + stamp + ".data";
    return path.substr(0, at) + "_" + stamp + path.substr(at) + ".data";
}

// Gives null if the root of the XML is not a Project.
RefT<Project> load(Ko::Kest::Xml::Importer& importer, const std::string& path, ErrorManager& errorManager,
                   Progress& progress) {
    return loadProject(path, errorManager, progress,
                       [&] { return importer.open()->load(path, errorManager, progress); });
}

// As above, but passes `files` on to the XML reader. A context of another kind cannot take it and
// loads without it.
RefT<Project> load(Ko::Kest::Xml::Importer& importer, const std::string& path, Ko::Kest::Xml::Importer::Files& files,
                   ErrorManager& errorManager, Progress& progress) {
    return loadProject(path, errorManager, progress, [&] {
        RefT<Ko::Kest::Importer::Context> base = importer.open();
        auto* context = dynamic_cast<Ko::Kest::Xml::Importer::Context*>(base.get());
        return context ? context->load(path, files, errorManager, progress) : base->load(path, errorManager, progress);
    });
}

// Reads the XML alone: no data file is loaded or assumed, no geometry verified and no monitoring
// started. Null if the root is not a Project.
RefT<Project> loadXml(Ko::Kest::Xml::Importer& importer, const std::string& path, ErrorManager& errorManager,
                      Progress& progress) {
    RefT<Project> project(dynamic_cast<Project*>(importer.open()->load(path, errorManager, progress).get()));
    if (project) project->fileDir.set(dirOf(path));
    return project;
}

// Unlike a project, a library gets no default data file: only those it lists are read.
RefT<Library> loadLib(const Ko::Kest::Xml::Importer& importer, const std::string& path, ErrorManager& errorManager,
                      Progress& progress) {
    // The importer is shared and read-only here: a context of its own
    // instead of the importer's open().
    auto readXml = [&] {
        RefT<Ko::Kest::Xml::Importer::Context> context(new Ko::Kest::Xml::Importer::Context(importer));
        return context->load(path, errorManager, progress);
    };
    return loadWith<Library>(path, errorManager, progress, readXml, [&](Library& lib) {
        const std::uint64_t n = lib.dataFilePaths.getNum();
        for (std::uint64_t i = 0; i < n; ++i) {
            // The data takes the second half of the progress: with four files the values are 0.5,
            // 0.625, 0.75 and 0.875. For n == 0 the loop does not run, so there is no division by
            // zero.
            progress.update(0.5 + 0.5 * double(i) / double(n));
            RefT<FilePath> file = lib.dataFilePaths.get(i);
            if (!file) continue;
            Progress::Push level(progress, compose(getLocText(_InfoLoadFile_1), file->absFilePath.get()));
            loadData(lib, file, errorManager, progress);
        }
        Progress::Push level(progress, getLocText(_InfoVerifyGeo));
        // A repair changed the library since it was saved.
        lib.modified.set(verifyGeo(lib, true, errorManager, progress));
    });
}

void save(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path, ErrorManager& errorManager,
          Progress& progress) {
    saveImpl(exporter, project, path, errorManager, progress, nullptr);
}

void save(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path, ErrorManager& errorManager,
          Progress& progress, Ko::Kest::Xml::ObjIdMap& ids) {
    saveImpl(exporter, project, path, errorManager, progress, &ids);
}

// Writes all data into one new file beside the project, wherever it was before. This is the way
// left when save() throws ErrorSavePackAndGoFallback.
void savePackAndGo(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path,
                   ErrorManager& errorManager, Progress& progress, Ko::Kest::Xml::ObjIdMap& ids) {
    std::string name = path + ".data";
    // The plain name is taken only if it is free: an existing file may be the very one the project
    // was loaded from. The list is emptied next, so that the new file becomes its only entry.
    if (exists(name)) name = makeNewDataFilePath(path);
    project.dataFilePaths.clear();
    saveFiles(exporter, project, path, true, name, PackFlags, errorManager, progress, &ids);
}

} // namespace Ko::Tesu::Kest

// The XML importer: reads object-field XML files (see XmlWriter.h for the
// format) into object graphs.
//
// A context reads the main document, then every file the document refers to
// (each once, in the order of first reference, also files that referred files
// refer to), and finally resolves the references that could not be set while
// reading: references to objects defined later in a file and references into
// other files. It keeps the table of every file it has seen with the objects
// of each by XML id; callers may take that table after the load.
//
// After the load the objects of referred files live on only where the main
// graph owns them through reference fields, or where the caller holds them.
// A pointer of the main graph whose target is released that way is reported
// in the error manager, so that no link vanishes silently. The context keeps
// no object alive after a run: its registrations are dropped once resolved,
// and its file table holds weak pointers.
//
// Reference fields own their objects, so a document must not make an object
// own one of its owners: such a reference is reported and left out, as a
// cycle of references would never be released.
//
// Only regular files below 2 GiB are read; the reader fetches nothing from
// outside the documents (see the parser).
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/XmlError.h>
#include <koKest/XmlFrames.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ko::Kest::Xml {

class Parser;

class Importer : public Kest::Importer {
public:
    /// Orders file paths by their path texts, byte for byte.
    struct LessFilePathText {
        bool operator()(const RefT<FilePath>& a, const RefT<FilePath>& b) const { return a->path < b->path; }
    };
    /// XML id -> object defined under it (weak).
    using IdObjMap = std::map<std::string, PtrT<Object>>;
    /// Every file a context has seen, with its objects by id.
    using Files = std::map<RefT<FilePath>, IdObjMap, LessFilePathText>;
    /// Class name -> names of fields whose elements are skipped silently.
    using IgnoreFields = std::map<std::string, std::set<std::string>, std::less<>>;

    class Context : public Kest::Importer::Context {
    public:
        explicit Context(const Importer& importer);
        Context(const Importer& importer, const RefT<Object>& rootObj);
        ~Context() override;

        RefT<Object> load(const std::string& path, ErrorManager& errorManager, Progress& progress) override;
        RefT<Object> read(const char* text, std::size_t size, const std::string& path, ErrorManager& errorManager,
                          Progress& progress) override;
        /// As load, then `files` becomes a copy of the file table.
        RefT<Object> load(const std::string& path, Files& files, ErrorManager& errorManager, Progress& progress);
        RefT<Object> read(const char* text, std::size_t size, const std::string& path, Files& files,
                          ErrorManager& errorManager, Progress& progress);

        const Importer& getXmlImporter() const { return static_cast<const Importer&>(getImporter()); }
        const Files& getFiles() const { return files_; }
        const IgnoreFields& getIgnoreFields() const { return getXmlImporter().ignoreFields_; }

        /// Whether a run also reads the files that the document refers to
        /// (true at creation). Switched off, the run opens no file but the
        /// one it was asked to load: a reference into another file stays
        /// unresolved and is reported, so a text from outside (the clipboard,
        /// a drop) never chooses a file to read.
        void setLoadReferredFiles(bool load) { loadReferredFiles_ = load; }
        bool getLoadReferredFiles() const { return loadReferredFiles_; }

        /// Base directories by name, consulted for the attribute relTo. Empty
        /// at creation; the owner of the context fills it before a load.
        std::map<std::string, std::string>& getBaseDirs() { return baseDirs_; }
        const std::map<std::string, std::string>& getBaseDirs() const { return baseDirs_; }

        /// A relative path joined to `baseDir` (or, without one, to the
        /// current directory), in canonical form.
        static std::string canonizeFilePath(const std::string& baseDir, std::string path);
        /// The file of the path; a file not seen before is entered in the
        /// file table and registered for loading.
        RefT<FilePath> registerFilePath(const std::string& baseDir, const std::string& path);
        /// Enters the object under the reference's file and id.
        void registerObject(const XmlRef& ref, const RefT<Object>& obj);
        void registerFieldPtr(const FilePos& pos, FieldBaseT<FieldTypePtr>& field, const XmlRef& ref);
        void registerFieldRef(const FilePos& pos, FieldBaseT<FieldTypeRef>& field, const XmlRef& ref);
        /// A list registration without references; returns its index.
        std::size_t registerMFieldPtr(const FilePos& pos, MFieldBaseT<FieldTypePtrs>& field);
        void addMFieldPtrRef(std::size_t index, XmlRef ref);
        std::size_t registerMFieldRef(const FilePos& pos, MFieldBaseT<FieldTypeRefs>& field);
        /// `obj` is the object defined in place, empty for a reference.
        void addMFieldRefRef(std::size_t index, XmlRef ref, const RefT<Object>& obj);

    private:
        friend class Parser;

        /// A position as a registration keeps it: its file by its place in
        /// keptFiles_ (0 for none). A big document registers a reference or
        /// two for each of its objects, nearly all into the one file: with a
        /// counted reference each, every registration added, moved as its
        /// list grows and dropped would lock that file and relink its list
        /// of pointers.
        struct KeptPos {
            std::uint32_t file = 0;
            std::uint32_t line = 0;
            std::uint32_t col = 0;
        };
        /// An XmlRef as a registration keeps it.
        struct KeptRef {
            KeptPos pos;
            std::uint32_t file = 0;
            std::string id;
        };
        struct FieldPtrReg {
            KeptPos pos;
            PtrT<FieldBaseT<FieldTypePtr>> field;
            KeptRef ref;
        };
        struct FieldRefReg {
            KeptPos pos;
            PtrT<FieldBaseT<FieldTypeRef>> field;
            KeptRef ref;
        };
        struct MFieldPtrReg {
            KeptPos pos;
            PtrT<MFieldBaseT<FieldTypePtrs>> field;
            std::vector<KeptRef> refs;
        };
        struct MFieldRefReg {
            KeptPos pos;
            PtrT<MFieldBaseT<FieldTypeRefs>> field;
            std::vector<KeptRef> refs;
            std::vector<RefT<Object>> values;
        };
        /// A pointer set to an object of a referred file: checked once the
        /// referred roots are released.
        struct PtrLink {
            PtrT<Field> field;
            std::uint64_t index; //!< NoIndex for a single pointer
            XmlRef ref;
        };

        /// The id map of a file of the table, found by the identity of the
        /// FilePath first; null when the table has no such file.
        IdObjMap* findIds(const RefT<FilePath>& file);
        /// The object of `ids` under `id`, null when there is none.
        const PtrT<Object>* findId(IdObjMap& ids, const std::string& id) const;
        /// Enters the object at `it`, just added to `ids`, in the index by number.
        void indexId(IdObjMap& ids, IdObjMap::iterator it);
        RefT<Object> run(const std::string& path, const char* text, std::size_t size, bool fromFile,
                         ErrorManager& errorManager, Progress& progress);
        RefT<FilePath> enterMainFile(const std::string& path);
        void loadFiles(std::vector<RefT<Object>>& roots, ErrorManager& errorManager, Progress& progress);
        void resolve(ErrorManager& errorManager);
        PtrT<Object> resolve(const KeptRef& ref, ErrorManager& errorManager);
        void registerFieldRef(const FilePos& pos, FieldBaseT<FieldTypeRef>& field, KeptRef ref);
        void addMFieldRefRef(std::size_t index, KeptRef ref, const RefT<Object>& obj);
        /// The place of `file` in keptFiles_, entered when missing; 0 for none.
        std::uint32_t keepFile(const RefT<FilePath>& file);
        KeptPos keep(const FilePos& pos);
        KeptRef keep(XmlRef&& ref);
        KeptRef keep(const XmlRef& ref);
        const RefT<FilePath>& keptFile(std::uint32_t file) const;
        FilePos posOf(const KeptPos& pos) const;
        XmlRef refOf(const KeptRef& ref) const;
        void reportLostLinks(ErrorManager& errorManager);

        std::map<std::string, std::string> baseDirs_;
        std::vector<FieldPtrReg> fieldPtrRegs_;
        std::vector<FieldRefReg> fieldRefRegs_;
        std::vector<MFieldPtrReg> mfieldPtrRegs_;
        std::vector<MFieldRefReg> mfieldRefRegs_;
        /// The files the registrations name, each once; held while they are.
        std::vector<RefT<FilePath>> keptFiles_;
        std::unordered_map<const FilePath*, std::uint32_t> keptFileIndex_;
        Files files_;
        std::vector<RefT<FilePath>> loadList_;
        RefT<FilePath> mainFile_;
        std::vector<PtrLink> ptrLinks_;
        std::unordered_map<const FilePath*, IdObjMap*> idsByFile_;
        /// The objects of each id map under plain decimal ids (those the writer
        /// gives: "1", "2", ...) by number, null where a number has none: a
        /// lookup touches one entry instead of a path through the map.
        std::unordered_map<const IdObjMap*, std::vector<const PtrT<Object>*>> idsByNumber_;
        /// Reference fields that received an object by a reference (not
        /// defined in place) while reading: only those can close a cycle.
        std::size_t numRefsByRef_ = 0;
        bool loadReferredFiles_ = true;
    };

    /// `exts` (lower-case extensions ended by a null pointer) is kept as given
    /// and must outlive the importer, as must the class-name map, which
    /// regNewObj changes.
    Importer(const char* name, const char* title, const char* const* exts, NameNewObjMap& nameNewObjMap);

    const char* getName() const override { return name_.c_str(); }
    const char* getTitle() const override { return title_.c_str(); }
    const char* const* getFileExts() const override { return exts_; }
    RefT<Kest::Importer::Context> open(const RefT<Object>& rootObj) override;
    RefT<Kest::Importer::Context> open() override;

    NameNewObjMap& getNameNewObjMap() const { return nameNewObjMap_; }
    /// Stores the factory under the class name, replacing an earlier one.
    void regNewObj(const std::string& className, NewObjFunc newObj);
    /// Elements of this field are skipped silently (and counted) in objects of
    /// the class and of classes derived from it.
    void ignoreField(const std::string& className, const std::string& fieldName);
    const IgnoreFields& getIgnoreFields() const { return ignoreFields_; }

private:
    std::string name_;
    std::string title_;
    const char* const* exts_;
    NameNewObjMap& nameNewObjMap_;
    IgnoreFields ignoreFields_;
};

} // namespace Ko::Kest::Xml

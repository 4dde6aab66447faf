/*
 * Loads an XML document and, if wanted, the files it refers to into one object graph. run() drives
 * a load: it enters the main file in the file table and parses it, loadFiles parses the files
 * registered on the way, and then resolve turns the noted ids into field values, since an id may
 * name an object read later. The fields to fill wait in registration lists that run() clears at
 * its end. Id tables hold objects by PtrT, which goes null with its object, so the roots of
 * referred files must outlive resolve.
 */
#include <koKest/XmlImporter.h>

#include "xml/Ownership.h"
#include "xml/Parser.h"

#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <algorithm>

namespace Ko::Kest::Xml {

namespace {

/// The field a registration names, null once it is gone. The registrations
/// hold only fields of the named type, so no checked cast is needed.
template <class F>
F* fieldOf(const PtrT<F>& ptr) {
    return static_cast<F*>(static_cast<Field*>(ptr.getClass()));
}

/// The FilePath of a reference, without the checked cast of get().
const FilePath* pathOf(const RefT<FilePath>& file) { return static_cast<const FilePath*>(file.getClass()); }

/// The number an id in plain decimal form (no sign, no leading zero, at most
/// nine digits) stands for; NoNumber for any other id.
constexpr std::size_t NoNumber = ~std::size_t(0);
// A leading zero is refused because "07" and "7" are different ids and must not share a number.
// Nine digits give at most 999999999, which fits even a 32-bit size_t. For "42" n goes 0, 4, 42.
std::size_t idNumber(const std::string& id) {
    if (id.empty() || id.size() > 9 || (id[0] == '0' && id.size() > 1)) return NoNumber;
    std::size_t n = 0;
    for (char c : id) {
        if (c < '0' || c > '9') return NoNumber;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

} // namespace

Importer::Importer(const char* name, const char* title, const char* const* exts, NameNewObjMap& nameNewObjMap)
    : name_(name ? name : ""), title_(title ? title : ""), exts_(exts), nameNewObjMap_(nameNewObjMap) {}

RefT<Kest::Importer::Context> Importer::open(const RefT<Object>& rootObj) {
    return RefT<Kest::Importer::Context>(new Context(*this, rootObj));
}

RefT<Kest::Importer::Context> Importer::open() { return RefT<Kest::Importer::Context>(new Context(*this)); }

void Importer::regNewObj(const std::string& className, NewObjFunc newObj) {
    nameNewObjMap_[className] = std::move(newObj);
}

void Importer::ignoreField(const std::string& className, const std::string& fieldName) {
    ignoreFields_[className].insert(fieldName);
}

Importer::Context::Context(const Importer& importer) : Kest::Importer::Context(importer) {}

Importer::Context::Context(const Importer& importer, const RefT<Object>& rootObj)
    : Kest::Importer::Context(importer, rootObj) {}

Importer::Context::~Context() = default;

RefT<Object> Importer::Context::load(const std::string& path, ErrorManager& errorManager, Progress& progress) {
    return run(path, nullptr, 0, true, errorManager, progress);
}

RefT<Object> Importer::Context::read(const char* text, std::size_t size, const std::string& path,
                                     ErrorManager& errorManager, Progress& progress) {
    return run(path, text, size, false, errorManager, progress);
}

RefT<Object> Importer::Context::load(const std::string& path, Files& files, ErrorManager& errorManager,
                                     Progress& progress) {
    RefT<Object> root = load(path, errorManager, progress);
    if (&files != &files_) files = files_;
    return root;
}

RefT<Object> Importer::Context::read(const char* text, std::size_t size, const std::string& path, Files& files,
                                     ErrorManager& errorManager, Progress& progress) {
    RefT<Object> root = read(text, size, path, errorManager, progress);
    if (&files != &files_) files = files_;
    return root;
}

RefT<Object> Importer::Context::run(const std::string& path, const char* text, std::size_t size, bool fromFile,
                                    ErrorManager& errorManager, Progress& progress) {
    RefT<FilePath> file = enterMainFile(path);
    RefT<Object> root;
    {
        Parser parser(*this, file, errorManager, progress);
        root = fromFile ? parser.readFile(getRootObj()) : parser.readText(text, size, getRootObj());
    }
    // Keeps the objects of the referred files alive until resolve has found them and reference
    // fields have taken over those they own.
    std::vector<RefT<Object>> roots;
    loadFiles(roots, errorManager, progress);
    resolve(errorManager);
    // The registrations hold the objects defined in reference lists; once
    // resolved they must not keep anything alive beyond the graph.
    numRefsByRef_ = 0;
    fieldPtrRegs_.clear();
    fieldRefRegs_.clear();
    mfieldPtrRegs_.clear();
    mfieldRefRegs_.clear();
    // The registrations name files by their place in this list, so it can go only with them. The
    // links noted for reportLostLinks hold whole XmlRefs and survive.
    keptFiles_.clear();
    keptFileIndex_.clear();
    // Objects of referred files that have no other owner by now are released here, and pointer
    // fields to them turn null. The check for lost links must therefore come after.
    roots.clear();
    reportLostLinks(errorManager);
    return root;
}

// A main file already in the table, as on a second load of the same path, keeps its FilePath
// object but loses its old ids.
RefT<FilePath> Importer::Context::enterMainFile(const std::string& path) {
    RefT<FilePath> file(new FilePath(canonizeFilePath(std::string(), path)));
    auto it = files_.find(file);
    if (it != files_.end()) {
        it->second.clear();
        // The numbered slots point at entries of the map emptied above and would dangle.
        idsByNumber_.erase(&it->second);
        file = it->first;
    } else {
        it = files_.emplace(file, IdObjMap()).first;
    }
    idsByFile_[pathOf(it->first)] = &it->second;
    mainFile_ = file;
    return file;
}

// Brings paths to one form, so that a file gets one table entry. A relative path goes below
// baseDir, "b/c.xml" under "/a" becoming "/a/b/c.xml"; without a baseDir filePathExpand completes
// it. An empty path is not joined, as it would then name the directory.
std::string Importer::Context::canonizeFilePath(const std::string& baseDir, std::string path) {
    if (!path.empty() && !isAbsFilePath(path.c_str()))
        path = baseDir.empty() ? filePathExpand(path) : catFilePaths(baseDir.c_str(), path.c_str(), '/');
    return filePathCanonize(std::move(path));
}

// Returns the table's FilePath rather than a new one, so that later code may compare addresses.
// Only the first mention of a file joins loadList_; one that refers to itself or back to the main
// file is not queued again.
RefT<FilePath> Importer::Context::registerFilePath(const std::string& baseDir, const std::string& path) {
    RefT<FilePath> file(new FilePath(canonizeFilePath(baseDir, path)));
    auto it = files_.find(file);
    if (it != files_.end()) return it->first;
    it = files_.emplace(file, IdObjMap()).first;
    idsByFile_[pathOf(file)] = &it->second;
    loadList_.push_back(file);
    return file;
}

Importer::IdObjMap* Importer::Context::findIds(const RefT<FilePath>& file) {
    if (!file) return nullptr;
    auto cached = idsByFile_.find(pathOf(file));
    if (cached != idsByFile_.end()) return cached->second;
    auto it = files_.find(file);
    return it != files_.end() ? &it->second : nullptr;
}

// An empty slot does not mean an unknown id: registerObject fills only the map, and indexId passes
// over large numbers. The map has the last word.
const PtrT<Object>* Importer::Context::findId(IdObjMap& ids, const std::string& id) const {
    const std::size_t n = idNumber(id);
    if (n != NoNumber) {
        auto numbered = idsByNumber_.find(&ids);
        if (numbered != idsByNumber_.end() && n < numbered->second.size() && numbered->second[n])
            return numbered->second[n];
    }
    auto it = ids.find(id);
    return it != ids.end() ? &it->second : nullptr;
}

// The slot keeps the address of the map entry, not the object, so it must belong to ids and the
// entry must stay there as long as the index does.
void Importer::Context::indexId(IdObjMap& ids, IdObjMap::iterator it) {
    const std::size_t n = idNumber(it->first);
    // The index grows with the objects, not with the largest number: other
    // ids are found in the map.
    if (n == NoNumber || n > 2 * ids.size() + 1024) return;
    std::vector<const PtrT<Object>*>& numbered = idsByNumber_[&ids];
    if (n >= numbered.size()) numbered.resize(std::max(n + 1, 2 * numbered.size()), nullptr);
    numbered[n] = &it->second;
}

// Stores each file once and returns its place counted from 1, leaving 0 for no file: the third
// distinct file is keptFiles_[2] and gets 3. keptFiles_ holds a reference to it, so an address
// used as key in keptFileIndex_ cannot come to stand for another file.
std::uint32_t Importer::Context::keepFile(const RefT<FilePath>& file) {
    const FilePath* path = pathOf(file);
    if (!path) return 0;
    // Nearly every registration names the file kept last.
    if (!keptFiles_.empty() && pathOf(keptFiles_.back()) == path) return static_cast<std::uint32_t>(keptFiles_.size());
    auto [it, added] = keptFileIndex_.try_emplace(path, static_cast<std::uint32_t>(keptFiles_.size() + 1));
    if (added) keptFiles_.push_back(file);
    return it->second;
}

Importer::Context::KeptPos Importer::Context::keep(const FilePos& pos) {
    return {keepFile(pos.file), pos.line, pos.col};
}

Importer::Context::KeptRef Importer::Context::keep(XmlRef&& ref) {
    return {keep(ref.pos), keepFile(ref.file), std::move(ref.id)};
}

Importer::Context::KeptRef Importer::Context::keep(const XmlRef& ref) {
    return {keep(ref.pos), keepFile(ref.file), ref.id};
}

// The result may refer into keptFiles_, so do not hold it across a call of keepFile, which can
// move the elements.
const RefT<FilePath>& Importer::Context::keptFile(std::uint32_t file) const {
    static const RefT<FilePath> none;
    return file ? keptFiles_[file - 1] : none;
}

FilePos Importer::Context::posOf(const KeptPos& pos) const { return FilePos(keptFile(pos.file), pos.line, pos.col); }

XmlRef Importer::Context::refOf(const KeptRef& ref) const { return XmlRef(posOf(ref.pos), keptFile(ref.file), ref.id); }

void Importer::Context::registerObject(const XmlRef& ref, const RefT<Object>& obj) {
    if (ref.file && !ref.id.empty()) files_[ref.file][ref.id] = obj;
}

void Importer::Context::registerFieldPtr(const FilePos& pos, FieldBaseT<FieldTypePtr>& field, const XmlRef& ref) {
    fieldPtrRegs_.push_back(FieldPtrReg{keep(pos), PtrT<FieldBaseT<FieldTypePtr>>(&field), keep(ref)});
}

void Importer::Context::registerFieldRef(const FilePos& pos, FieldBaseT<FieldTypeRef>& field, const XmlRef& ref) {
    registerFieldRef(pos, field, keep(ref));
}

void Importer::Context::registerFieldRef(const FilePos& pos, FieldBaseT<FieldTypeRef>& field, KeptRef ref) {
    fieldRefRegs_.push_back(FieldRefReg{keep(pos), PtrT<FieldBaseT<FieldTypeRef>>(&field), std::move(ref)});
}

// The index stays valid until run() clears the registrations, where a pointer to the entry would
// not survive growth of the vector.
std::size_t Importer::Context::registerMFieldPtr(const FilePos& pos, MFieldBaseT<FieldTypePtrs>& field) {
    mfieldPtrRegs_.push_back(MFieldPtrReg{keep(pos), PtrT<MFieldBaseT<FieldTypePtrs>>(&field), {}});
    return mfieldPtrRegs_.size() - 1;
}

void Importer::Context::addMFieldPtrRef(std::size_t index, XmlRef ref) {
    mfieldPtrRegs_[index].refs.push_back(keep(std::move(ref)));
}

std::size_t Importer::Context::registerMFieldRef(const FilePos& pos, MFieldBaseT<FieldTypeRefs>& field) {
    mfieldRefRegs_.push_back(MFieldRefReg{keep(pos), PtrT<MFieldBaseT<FieldTypeRefs>>(&field), {}, {}});
    return mfieldRefRegs_.size() - 1;
}

void Importer::Context::addMFieldRefRef(std::size_t index, XmlRef ref, const RefT<Object>& obj) {
    addMFieldRefRef(index, keep(std::move(ref)), obj);
}

// refs and values grow together, one entry per list item. A null obj leaves the item to be found
// by its id in resolve; any other object is held by values until the field is set.
void Importer::Context::addMFieldRefRef(std::size_t index, KeptRef ref, const RefT<Object>& obj) {
    mfieldRefRegs_[index].refs.push_back(std::move(ref));
    mfieldRefRegs_[index].values.push_back(obj);
}

void Importer::Context::loadFiles(std::vector<RefT<Object>>& roots, ErrorManager& errorManager, Progress& progress) {
    // The referred files stay in the table without objects: resolve reports
    // every reference into them.
    if (!loadReferredFiles_) return;
    // Files registered while a referred file is read join the list and are
    // loaded in the same pass.
    for (std::size_t i = 0; i < loadList_.size(); ++i) {
        // The list may have grown since the last pass. A file that fails leaves its slot null and
        // does not stop the others.
        roots.resize(loadList_.size());
        // A copy, since the parser may add files and so move the elements of loadList_.
        const RefT<FilePath> file = loadList_[i];
        try {
            Parser parser(*this, file, errorManager, progress);
            roots[i] = parser.readFile(RefT<Object>());
        } catch (const Abort&) {
            // The user cancelled the whole load, not only this file.
            throw;
        } catch (const ErrorOpenFile& error) {
            errorManager.add(error);
        } catch (const ErrorFile& error) {
            errorManager.add(error);
        } catch (const Ko::Error& error) {
            errorManager.add(ErrorFile(FilePos(file), error.text));
        }
    }
}

// An empty id gives null without an error. An unknown file or id is reported at the position of
// the reference and gives null too, so the callers go on with the rest.
PtrT<Object> Importer::Context::resolve(const KeptRef& ref, ErrorManager& errorManager) {
    if (ref.id.empty()) return PtrT<Object>();
    if (IdObjMap* ids = findIds(keptFile(ref.file)))
        if (const PtrT<Object>* obj = findId(*ids, ref.id)) return *obj;
    errorManager.add(ErrorXml(posOf(ref.pos), compose(getLocText(_ErrorXmlUnresolvableId_1), refOf(ref).getText())));
    return PtrT<Object>();
}

void Importer::Context::resolve(ErrorManager& errorManager) {
    // Links into other files: their objects may be released with the roots
    // of those files, which reportLostLinks checks afterwards.
    auto isReferred = [this](const KeptRef& ref) {
        // The table holds one FilePath per file: the objects tell the files apart.
        const RefT<FilePath>& file = keptFile(ref.file);
        return file && mainFile_ && file.getClass() != mainFile_.getClass();
    };
    for (FieldPtrReg& reg : fieldPtrRegs_) {
        auto* field = fieldOf(reg.field);
        if (!field) continue;
        PtrT<Object> target = resolve(reg.ref, errorManager);
        try {
            // The link is noted after set, so a value the field refuses is not reported a second
            // time as lost.
            field->set(target);
            if (target && isReferred(reg.ref))
                ptrLinks_.push_back(PtrLink{PtrT<Field>(reg.field), NoIndex, refOf(reg.ref)});
        } catch (const Kest::Error& error) {
            errorManager.add(ErrorXml(posOf(reg.pos), error.text));
        }
    }
    for (MFieldPtrReg& reg : mfieldPtrRegs_) {
        auto* field = fieldOf(reg.field);
        if (!field) continue;
        std::vector<PtrT<Object>> values;
        values.reserve(reg.refs.size());
        // An unresolved reference adds null rather than nothing, so values[i] belongs to refs[i]
        // and the index noted in a PtrLink is the place in the field.
        for (const KeptRef& ref : reg.refs) values.push_back(resolve(ref, errorManager));
        try {
            field->set(values);
            for (std::size_t i = 0; i < values.size(); ++i)
                if (values[i] && isReferred(reg.refs[i]))
                    ptrLinks_.push_back(PtrLink{PtrT<Field>(reg.field), i, refOf(reg.refs[i])});
        } catch (const Kest::Error& error) {
            errorManager.add(ErrorXml(posOf(reg.pos), error.text));
        }
    }
    // A reference field must not own an object that owns the field's object.
    auto refuseCycle = [&](RefT<Object>& target, const Object& owner, const KeptRef& ref) {
        // The check sees the fields as set so far, so the order of registration decides which link
        // of a cycle is dropped. If A refers to B and B to A, A's field gets B first; then B's
        // field finds that A owns B, the error is added and the field is set to null.
        if (!target || !ownsAny(*target, [&owner](const Object* obj) { return obj == &owner; })) return;
        errorManager.add(ErrorXml(posOf(ref.pos), compose(getLocText(_ErrorXmlOwnerCycle_1), refOf(ref).getText())));
        target.reset();
    };
    for (FieldRefReg& reg : fieldRefRegs_) {
        auto* field = fieldOf(reg.field);
        if (!field) continue;
        RefT<Object> target(resolve(reg.ref, errorManager));
        refuseCycle(target, field->getObj(), reg.ref);
        try {
            field->set(target);
        } catch (const Kest::Error& error) {
            errorManager.add(ErrorXml(posOf(reg.pos), error.text));
        }
    }
    // Objects defined in place form a tree; a cycle needs an object owned by
    // a reference, read in place or resolved now.
    bool byRef = numRefsByRef_ > 0 || !fieldRefRegs_.empty();
    for (const MFieldRefReg& reg : mfieldRefRegs_)
        for (std::size_t i = 0; !byRef && i < reg.values.size(); ++i) byRef = !reg.values[i] && !reg.refs[i].id.empty();
    for (MFieldRefReg& reg : mfieldRefRegs_) {
        auto* field = fieldOf(reg.field);
        if (!field) continue;
        for (std::size_t i = 0; i < reg.values.size(); ++i) {
            // A refused or unknown item stays in the list as null, so the items after it keep
            // their places.
            if (!reg.values[i]) reg.values[i] = RefT<Object>(resolve(reg.refs[i], errorManager));
            if (byRef) refuseCycle(reg.values[i], field->getObj(), reg.refs[i]);
        }
        try {
            field->set(reg.values);
        } catch (const Kest::Error& error) {
            errorManager.add(ErrorXml(posOf(reg.pos), error.text));
        }
    }
}

// Only links that resolve set to an object are listed, so a null found now means that the target
// went with the roots of the referred files. A field that is itself gone is passed over.
void Importer::Context::reportLostLinks(ErrorManager& errorManager) {
    std::vector<PtrLink> links;
    links.swap(ptrLinks_);
    for (const PtrLink& link : links) {
        Field* field = link.field.get();
        if (!field) continue;
        bool lost = false;
        if (link.index == NoIndex) {
            // Links with NoIndex come only from fieldPtrRegs_ and the others only from
            // mfieldPtrRegs_, so each cast fits the field's type.
            lost = !static_cast<FieldBaseT<FieldTypePtr>*>(field)->get();
        } else {
            auto* list = static_cast<MFieldBaseT<FieldTypePtrs>*>(field);
            lost = link.index < list->getNum() && !list->get(link.index);
        }
        if (lost) errorManager.add(ErrorXml(link.ref.pos, compose(getLocText(_ErrorXmlLostRef_1), link.ref.getText())));
    }
}

} // namespace Ko::Kest::Xml

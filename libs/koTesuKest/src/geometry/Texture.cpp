/*
 * Holds a texture: its file path, wrap and filter modes, the pixels in img_ and the link to the
 * data file in which they are stored. loadImage() resolves the path, reads the pixels through an
 * importer and hands them to setImage(), which emits sigImg. Once connectSigImgHandler() has been
 * called, that signal clears the data file link, as the stored pixels no longer match. A change of
 * project ends this connection. less() orders textures by modes and pixels, not by path.
 */
#include <koTesuKest/geometry/Texture.h>

#include <koImage/Importer.h>
#include <koKest/CloneOf.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Paths.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>
#include <koUtil/Prop.h>
#include <koUtil/Uuid.h>

#include <cstring>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Texture::classInfo = {&Class::classInfo, "TesuTexture"};
const char* const Texture::FieldGStates = "gStates";
const char* const Texture::FieldDataFilePath = "dataFilePath";
const char* const Texture::FieldFilePath = "filePath";
const char* const Texture::FieldAbsFilePath = "absFilePath";
const char* const Texture::FieldWrapS = "wrapS";
const char* const Texture::FieldWrapT = "wrapT";
const char* const Texture::FieldWrapR = "wrapR";
const char* const Texture::FieldMinFilter = "minFilter";
const char* const Texture::FieldMagFilter = "magFilter";
const char* const Texture::FieldImg = "img";
const char* const Texture::FieldUUIDImg = "uuidImg";
const char* const Texture::FieldProjectBackFields[2] = {"textures", nullptr};
const char* const Texture::FieldGStatesBackFields[2] = {"texture", nullptr};

Texture::Texture(const std::string& path, WrapMode s, WrapMode t, WrapMode r, FilterMode minF, FilterMode magF)
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      gStates(*this, FieldGStates, FieldGStatesBackFields, Field::FlagTransient),
      dataFilePath(*this, FieldDataFilePath),
      filePath(*this, FieldFilePath, 0, path),
      absFilePath(*this, FieldAbsFilePath, Field::FlagTransient),
      wrapS(*this, FieldWrapS, 0, s),
      wrapR(*this, FieldWrapR, 0, r),
      wrapT(*this, FieldWrapT, 0, t),
      minFilter(*this, FieldMinFilter, 0, minF),
      magFilter(*this, FieldMagFilter, 0, magF),
      img(*this, FieldImg, 0, -1),
      uuidImg(*this, FieldUUIDImg),
      img_(1, Image::ScanlineOrder::TopDown),
      paths_(filePath, absFilePath, project) {
    init();
}

// The copy shares the source's pixels and image UUID by value, but it is in no data file yet:
// dataFilePath stays unset and img goes back to -1. It also starts outside any project and without
// the sigImg connection.
Texture::Texture(const Texture& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      gStates(*this, FieldGStates, FieldGStatesBackFields, Field::FlagTransient),
      dataFilePath(*this, FieldDataFilePath),
      filePath(*this, FieldFilePath, 0, src.filePath.get()),
      absFilePath(*this, FieldAbsFilePath, Field::FlagTransient, src.absFilePath.get()),
      wrapS(*this, FieldWrapS, 0, src.wrapS.get()),
      wrapR(*this, FieldWrapR, 0, src.wrapR.get()),
      wrapT(*this, FieldWrapT, 0, src.wrapT.get()),
      minFilter(*this, FieldMinFilter, 0, src.minFilter.get()),
      magFilter(*this, FieldMagFilter, 0, src.magFilter.get()),
      img(*this, FieldImg, 0, -1),
      uuidImg(*this, FieldUUIDImg, 0, src.uuidImg.get()),
      img_(src.img_),
      paths_(filePath, absFilePath, project) {
    init();
}

Texture::~Texture() = default;

// Each constructor has to connect anew, since the slot captures this and must reach the object
// that owns the field.
void Texture::init() {
    // The slot lives as long as the field, a member of this object.
    project.sigSet.connect([this](const FieldPtrDblLink::SigSetData& data) { onProjectSigSet(data); });
}

const Ko::Kest::ClassInfo& Texture::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Texture::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId Texture::getClassId() const { return ClassId::Texture; }

RefT<DataClass> Texture::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

// The image is stored before the signal goes out, so handlers already see the new pixels.
void Texture::setImage(const Image::Object& image) {
    img_ = image;
    sigImg.emit(SigVoidData());
}

// May be called repeatedly; the check keeps a single connection. Call it after dataFilePath has
// been set, as Data::Blocks::apply() does, so that later image changes clear the link.
void Texture::connectSigImgHandler() {
    if (sigImgConn_.isConnected()) return;
    sigImgConn_ = sigImg.connect([this](const SigVoidData&) { onSigImg(); });
}

void Texture::onSigImg() { dataFilePath.set(PtrT<Ko::Kest::Object>()); }

// Runs after the field has changed: the field gives the new project and data the old one. Setting
// the same project again does nothing.
void Texture::onProjectSigSet(const FieldPtrDblLink::SigSetData& data) {
    Ko::Class* now = project.FieldPtrDblLink::get().getClass();
    if (data.oldValue.getClass() == now) return;
    // The data file link was made within the old project, so the image handler stays off until
    // connectSigImgHandler() is called again.
    sigImgConn_.disconnect();
    paths_.attach();
    // Only leaving a project for none drops the links; a direct move from one project to another
    // does not come here.
    if (!now && data.oldValue.getClass()) unlinkAll();
}

// Reports failure through the error field instead of throwing from the import. A relative path
// needs a base directory; without one, or when no importer is found for the path, the old image
// and UUID are kept.
void Texture::loadImage(const std::string& baseDir) {
    const std::string f = filePath.get();
    std::string path = makeFilePath(f);
    bool ok = true;
    if (!Ko::isAbsFilePath(path.c_str())) {
        if (baseDir.empty())
            ok = false;
        else
            path = makeFilePath(addBaseDir(path, baseDir));
    }
    const RefT<Image::Importer> importer = ok ? Image::Importer::find(path) : RefT<Image::Importer>();
    if (!importer) {
        error.set(true);
        return;
    }
    Image::Object image(4, Image::ScanlineOrder::BottomUp);
    try {
        Log log;
        ErrorManager errors(log);
        Progress progress;
        importer->open()->load(image, path, errors, progress);
        // An importer can report errors without throwing, so the error count is checked as well.
        ok = errors.getNum() == 0;
    } catch (...) {
        ok = false;
    }
    error.set(!ok);
    // Also done after a failed import: the old pixels are then replaced by whatever was read so
    // far. Handlers of sigImg run before uuidImg changes and still see the previous UUID.
    setImage(image);
    // Every successful load gets a fresh UUID, even for an unchanged file; a failed one leaves it
    // empty.
    uuidImg.set(ok ? newUUID() : std::string());
}

// Compares cheap properties first and pixels last. Textures with the same modes and pixels are
// equivalent even if their file paths differ.
bool Texture::less(const Texture& a, const Texture& b) {
    const Ko::Kest::FieldInt* modes[2][5] = {{&a.wrapS, &a.wrapR, &a.wrapT, &a.minFilter, &a.magFilter},
                                             {&b.wrapS, &b.wrapR, &b.wrapT, &b.minFilter, &b.magFilter}};
    for (unsigned k = 0; k < 5; ++k)
        if (modes[0][k]->get() != modes[1][k]->get()) return modes[0][k]->get() < modes[1][k]->get();
    const Image::Object& x = a.img_;
    const Image::Object& y = b.img_;
    if (x.getType() != y.getType()) return x.getType() < y.getType();
    if (x.getWidth() != y.getWidth()) return x.getWidth() < y.getWidth();
    if (x.getHeight() != y.getHeight()) return x.getHeight() < y.getHeight();
    // The image type doubles as the number of bytes per pixel: a row of 10 pixels of type 4 has 40
    // bytes. Type, width and height are equal at this point, so the size fits both images.
    const std::size_t rowBytes = std::size_t(x.getWidth()) * std::size_t(x.getType());
    if (rowBytes == 0) return false;
    for (unsigned row = 0; row < x.getHeight(); ++row) {
        const std::uint8_t* p = x.getData(row);
        const std::uint8_t* q = y.getData(row);
        // A row without data sorts before one with data; if both lack it, neither texture is less.
        if (!p || !q) return !p && q;
        if (const int c = std::memcmp(p, q, rowBytes)) return c < 0;
    }
    return false;
}

} // namespace Ko::Tesu::Kest

// Texture: an image with its wrap and filter modes, shared by graphics
// states.
#pragma once

#include <koImage/Object.h>
#include <koKest/FieldT.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koTesuKest/model/PathPair.h>
#include <koUtil/Signal.h>

#include <string>

namespace Ko::Tesu::Kest {

class FilePath;
class GState;

class Texture : public Class {
public:
    /// Texture-coordinate wrap modes, as OpenGL names them.
    enum WrapMode : int {
        Repeat = 0,
        Clamp = 1,
        ClampToEdge = 2,
        ClampToBorder = 3,
        MirroredRepeat = 4,
        MirrorClampToEdge = 5,
    };
    /// Texture filters, as OpenGL names them; magnification uses 0 and 1.
    enum FilterMode : int {
        Nearest = 0,
        Linear = 1,
        NearestMipMapNearest = 2,
        LinearMipMapNearest = 3,
        NearestMipMapLinear = 4,
        LinearMipMapLinear = 5,
    };

    /// "TesuTexture".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldGStates;              //!< "gStates"
    static const char* const FieldDataFilePath;         //!< "dataFilePath"
    static const char* const FieldFilePath;             //!< "filePath"
    static const char* const FieldAbsFilePath;          //!< "absFilePath"
    static const char* const FieldWrapS;                //!< "wrapS"
    static const char* const FieldWrapT;                //!< "wrapT"
    static const char* const FieldWrapR;                //!< "wrapR"
    static const char* const FieldMinFilter;            //!< "minFilter"
    static const char* const FieldMagFilter;            //!< "magFilter"
    static const char* const FieldImg;                  //!< "img"
    static const char* const FieldUUIDImg;              //!< "uuidImg"
    static const char* const FieldProjectBackFields[2]; //!< {"textures"}
    static const char* const FieldGStatesBackFields[2]; //!< {"texture"}

    /// Loads no image.
    explicit Texture(const std::string& filePath = std::string(), WrapMode wrapS = Repeat, WrapMode wrapT = Repeat,
                     WrapMode wrapR = Repeat, FilterMode minFilter = Linear, FilterMode magFilter = Linear);
    /// Paths, modes, "uuidImg" and the image; "project", "gStates" and
    /// "dataFilePath" start empty and "img" is -1.
    Texture(const Texture& src);
    ~Texture() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    const Image::Object& getImage() const { return img_; }
    /// Replaces the image by a copy of `img` and emits sigImg.
    void setImage(const Image::Object& img);
    /// From now until "project" changes, a new image clears "dataFilePath",
    /// so the next save writes the image again. Connects once.
    void connectSigImgHandler();

    /// Loads the image of "filePath" through the first image importer that
    /// takes the file. A relative path is resolved against `baseDir` (the
    /// project's folder) and normalised; without a folder a relative path is
    /// not opened, so the working directory never decides what is read.
    /// Failures set "error" and leave "uuidImg" empty; they are reported
    /// nowhere else.
    void loadImage(const std::string& baseDir);

    /// Sharing order: the five modes, then the pixels (components, width,
    /// height, then the rows from the top, byte-wise; row padding, alignment
    /// and scanline order do not count).
    static bool less(const Texture& a, const Texture& b);

    FieldPtrDblLinkT<Class> project;            //!< back side of the project's "textures"
    MFieldPtrDblLinkT<GState> gStates;          //!< graphics states that use the texture (not saved)
    Ko::Kest::FieldPtrT<FilePath> dataFilePath; //!< data file that holds the image
    Ko::Kest::FieldString filePath;             //!< image file, relative to the project's folder where possible
    Ko::Kest::FieldString absFilePath;          //!< the same file as an absolute path (not saved)
    Ko::Kest::FieldInt wrapS;                   //!< WrapMode along s
    Ko::Kest::FieldInt wrapR;                   //!< WrapMode along r
    Ko::Kest::FieldInt wrapT;                   //!< WrapMode along t
    Ko::Kest::FieldInt minFilter;               //!< FilterMode
    Ko::Kest::FieldInt magFilter;               //!< FilterMode
    Ko::Kest::FieldInt img;                     //!< image block of the data file; -1 none
    Ko::Kest::FieldString uuidImg;              //!< identity of the image content; empty before a load

    /// Emitted whenever the image is replaced.
    SignalT<SigVoidData> sigImg;

private:
    void init();
    void onProjectSigSet(const FieldPtrDblLink::SigSetData& data);
    void onSigImg();

    Image::Object img_;
    detail::PathPair paths_;
    Ko::Kest::ScopedConnection sigImgConn_;
};

} // namespace Ko::Tesu::Kest

// GState: how a group of primitives looks (materials, texture, face and
// lighting switches). GPrim: the project file's record of one index buffer
// of a body prototype.
#pragma once

#include <koKest/FieldT.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>

#include <cstdint>

namespace Ko::Tesu::Kest {

class BodyProto;
class Material;
class Texture;

/// Display names of the primitive kinds.
extern const char* const _GPrimPoints; //!< "[Ko::Tesu::Kest::GPrimPoints]points"
extern const char* const _GPrimLines;  //!< "[Ko::Tesu::Kest::GPrimLines]lines"
extern const char* const _GPrimTris;   //!< "[Ko::Tesu::Kest::GPrimTris]triangles"

class GState : public Class {
public:
    /// "TesuGState".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldFrontMaterial;              //!< "frontMaterial"
    static const char* const FieldBackMaterial;               //!< "backMaterial"
    static const char* const FieldTexture;                    //!< "texture"
    static const char* const FieldFront;                      //!< "front"
    static const char* const FieldBack;                       //!< "back"
    static const char* const FieldLighting;                   //!< "lighting"
    static const char* const FieldProjectBackFields[2];       //!< {"gStates"}
    static const char* const FieldFrontMaterialBackFields[2]; //!< {"gStates"}
    static const char* const FieldBackMaterialBackFields[2];  //!< {"gStates"}
    static const char* const FieldTextureBackFields[2];       //!< {"gStates"}

    GState();
    /// "front", "back" and "lighting"; the links start empty.
    GState(const GState& src);
    ~GState() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    /// Number given when the state was made, copies included; never changes.
    /// Orders graphics states wherever their order reaches files or trees,
    /// so the order is the same from run to run.
    std::uint64_t getSeq() const { return seq_; }

    /// Order of graphics states by their sequence number, none first.
    struct Less {
        bool operator()(const RefT<GState>& a, const RefT<GState>& b) const {
            return (a ? a->seq_ : 0) < (b ? b->seq_ : 0);
        }
    };

    FieldPtrDblLinkT<Class> project;          //!< back side of the project's "gStates"
    FieldPtrDblLinkT<Material> frontMaterial; //!< material of front faces
    FieldPtrDblLinkT<Material> backMaterial;  //!< material of back faces
    FieldPtrDblLinkT<Texture> texture;        //!< texture
    Ko::Kest::FieldBool front;                //!< front faces are drawn
    Ko::Kest::FieldBool back;                 //!< back faces are drawn
    Ko::Kest::FieldBool lighting;             //!< the materials are lit

private:
    void init();
    const std::uint64_t seq_;
};

class GPrim : public DataClass {
public:
    /// "TesuGPrim".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldBodyProto; //!< "bodyProto"
    static const char* const FieldType;      //!< "type"
    static const char* const FieldGState;    //!< "gState"
    static const char* const FieldData;      //!< "data"
    /// {"points", "lines", "tris"}.
    static const char* const FieldBodyProtoBackFields[4];

    explicit GPrim(int type = -1, const PtrT<GState>& gState = PtrT<GState>(), int data = -1);
    /// "type", "gState" and "data"; no prototype.
    GPrim(const GPrim& src);
    ~GPrim() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The project of the prototype; empty without one.
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<BodyProto> bodyProto; //!< owning prototype
    Ko::Kest::FieldInt type;               //!< vertex type the indices address; -1 none
    Ko::Kest::FieldPtrT<GState> gState;    //!< graphics state of the primitives
    Ko::Kest::FieldInt data;               //!< data-file block of the index buffer; -1 none
};

} // namespace Ko::Tesu::Kest

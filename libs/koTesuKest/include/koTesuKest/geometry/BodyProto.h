// BodyProto: the geometry that bodies share.
//
// A prototype holds interleaved vertex buffers (one per vertex type), index
// buffers grouped by primitive kind, vertex type and graphics state, its
// bounding box, the line segments and the collision tree. Geometry is never
// edited in place: a BodyProto::GeoManager takes copies of the buffer
// handles, lets the caller replace them and publishes the result at once.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/ScopedConnection.h>
#include <koMath3d/BBox.h>
#include <koTesuKest/geometry/AABB.h>
#include <koTesuKest/geometry/BufferT.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Segment.h>
#include <koTesuKest/geometry/Vertex.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koUtil/Signal.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest {

class Body;
class FilePath;
class VCDBody;

class BodyProto : public Class {
public:
    /// Primitive kinds of the index buffers.
    enum PrimType : unsigned { Points = 0, Lines = 1, Triangles = 2 };

    /// Index buffers of one primitive kind: vertex type -> graphics state
    /// (ordered by the states' sequence numbers, none first) -> indices into
    /// that type's vertex buffer.
    using GStateBuffers = std::map<RefT<GState>, BufferT<unsigned>, GState::Less>;
    using IndexBuffers = std::map<Vertex::Type, GStateBuffers>;
    using VtxBuffers = std::array<BufferT<float>, Vertex::NumTypes>;
    using IndexBufferArray = std::array<IndexBuffers, 3>;

    class GeoManager;

    /// "TesuBodyProto".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldDataFilePath;           //!< "dataFilePath"
    static const char* const FieldBodies;                 //!< "bodies"
    static const char* const FieldUsages;                 //!< "usages"
    static const char* const FieldVtcs;                   //!< "vtcs"
    static const char* const FieldPoints;                 //!< "points"
    static const char* const FieldLines;                  //!< "lines"
    static const char* const FieldTris;                   //!< "tris"
    static const char* const FieldAABBs;                  //!< "aabbs"
    static const char* const FieldTriIndices;             //!< "triIndices"
    static const char* const FieldVCDBodies;              //!< "vcdBodies"
    static const char* const FieldUUIDGeo;                //!< "uuidGeo"
    static const char* const FieldBBoxMin;                //!< "bBoxMin"
    static const char* const FieldBBoxMax;                //!< "bBoxMax"
    static const char* const FieldProjectBackFields[2];   //!< {"bodyProtos"}
    static const char* const FieldBodiesBackFields[2];    //!< {"bodyProto"}
    static const char* const FieldUsagesBackFields[2];    //!< {"bodyProto"}
    static const char* const FieldPointsBackFields[2];    //!< {"bodyProto"}
    static const char* const FieldLinesBackFields[2];     //!< {"bodyProto"}
    static const char* const FieldTrisBackFields[2];      //!< {"bodyProto"}
    static const char* const FieldVCDBodiesBackFields[2]; //!< {"bodyProto"}

    BodyProto();
    /// "name" and "comment"; no geometry and the defaults of the own fields
    /// (full copies go through the copy context).
    BodyProto(const BodyProto& src);
    ~BodyProto() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    const VtxBuffers& getVtxBuffers() const { return vtxBuffers_; }
    const BufferT<float>& getVtxBuffer(unsigned type) const { return vtxBuffers_[type]; }
    const IndexBufferArray& getIndexBuffers() const { return indexBuffers_; }
    const IndexBuffers& getIndexBuffers(unsigned primType) const { return indexBuffers_[primType]; }
    const IndexBuffers& getPointIndexBuffers() const { return indexBuffers_[Points]; }
    const IndexBuffers& getLineIndexBuffers() const { return indexBuffers_[Lines]; }
    const IndexBuffers& getTriIndexBuffers() const { return indexBuffers_[Triangles]; }

    /// The collision tree as it stands (empty until built or loaded).
    const BufferT<VCD::AABB>& getAABBBuffer() const { return aabbBuffer_; }
    /// The collision tree, built first when it is empty. A prototype without
    /// triangles has none and tries again on the next call.
    const BufferT<VCD::AABB>& makeAABBBuffer();
    /// Three vertex indices per collision triangle.
    const BufferT<unsigned>& getVCDTriIndexBuffer() const { return vcdTriIndexBuffer_; }

    const std::vector<VCD::Segment>& getSegments() const { return segments_; }
    const BBoxT<float>& getBBox() const { return bBox_; }
    /// Sum of the triangle index counts / 3.
    std::uint64_t getNumTris() const;
    /// Sum of the line index counts / 2.
    std::uint64_t getNumLines() const;

    /// From now on, every geometry change clears "dataFilePath". Connects once.
    void connectSigGeoHandler();
    /// The open geometry manager; null when none.
    GeoManager* getGeoManager() const { return geoManager_; }

    FieldPtrDblLinkT<Class> project;            //!< back side of the project's "bodyProtos"
    Ko::Kest::FieldPtrT<FilePath> dataFilePath; //!< data file that holds the buffers
    MFieldPtrDblLinkT<Body> bodies;             //!< bodies that show the prototype (not saved)
    MFieldPtrDblLinkT<Ko::Kest::Object> usages; //!< other users (not saved)
    Ko::Kest::MFieldInts vtcs;                  //!< data-file block of vertex buffer i
    MFieldRefDblLinkT<GPrim> points;            //!< one record per point index buffer
    MFieldRefDblLinkT<GPrim> lines;             //!< one record per line index buffer
    MFieldRefDblLinkT<GPrim> tris;              //!< one record per triangle index buffer
    Ko::Kest::FieldInt aabbs;                   //!< data-file block of the collision tree; -1 none
    Ko::Kest::FieldInt triIndices;              //!< data-file block of the collision triangles; -1 none
    MFieldRefDblLinkT<VCDBody> vcdBodies;       //!< owned collision bodies
    Ko::Kest::FieldString uuidGeo;              //!< identity of the current geometry
    Ko::Kest::MFieldReals bBoxMin;              //!< minimum corner of the vertex box
    Ko::Kest::MFieldReals bBoxMax;              //!< maximum corner

    /// The fields of Class and those above: a library may hold thousands of
    /// prototypes.
    static constexpr std::uint32_t NumMemberFields = Class::NumMemberFields + 14;

    /// Emitted whenever the buffers change.
    SignalT<SigVoidData> sigGeo;

private:
    friend class GeoManager;
    void init();
    void buildBoundingVolumeHierarchy();

    VtxBuffers vtxBuffers_;
    IndexBufferArray indexBuffers_;
    BBoxT<float> bBox_;
    BufferT<VCD::AABB> aabbBuffer_;
    BufferT<unsigned> vcdTriIndexBuffer_;
    std::vector<VCD::Segment> segments_;
    GeoManager* geoManager_ = nullptr;
    Ko::Kest::ScopedConnection sigGeoConn_;
};

/// The one edit scope of a prototype's geometry. commit() publishes the
/// buffers with the bounding box, box fields, segments, geometry identity and
/// the geometry-change signal; the destructor commits what was not committed
/// and never lets an error out.
class BodyProto::GeoManager {
public:
    /// ErrorClassLocked when the prototype already has an open manager.
    /// Empties the prototype's collision tree and collision triangles.
    GeoManager(BodyProto& proto, const std::string& uuidGeo);
    ~GeoManager();
    GeoManager(const GeoManager&) = delete;
    GeoManager& operator=(const GeoManager&) = delete;

    BodyProto& getBodyProto() const { return *proto_; }
    VtxBuffers& getVtxBuffers() { return vtxBuffers_; }
    BufferT<float>& getVtxBuffer(unsigned type) { return vtxBuffers_[type]; }
    IndexBufferArray& getIndexBuffers() { return indexBuffers_; }
    IndexBuffers& getIndexBuffers(unsigned primType) { return indexBuffers_[primType]; }
    IndexBuffers& getPointIndexBuffers() { return indexBuffers_[Points]; }
    IndexBuffers& getLineIndexBuffers() { return indexBuffers_[Lines]; }
    IndexBuffers& getTriIndexBuffers() { return indexBuffers_[Triangles]; }

    /// Stores a loaded collision tree in the prototype at once.
    void setAABBBuffer(const BufferT<VCD::AABB>& buffer);
    void setVCDTriIndexBuffer(const BufferT<unsigned>& buffer);

    /// Publishes the geometry (once; later calls do nothing). Errors of the
    /// change handlers reach the caller after the prototype is unlocked.
    void commit();
    /// True until commit ran.
    bool isActive() const { return proto_->geoManager_ == this; }

private:
    RefT<BodyProto> proto_;
    std::string uuidGeo_;
    VtxBuffers vtxBuffers_;
    IndexBufferArray indexBuffers_;
};

} // namespace Ko::Tesu::Kest

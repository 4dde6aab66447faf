// Project: the root object of a simulation model, owner of its objects.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koMath3d/BSphere.h>
#include <koMath3d/MatrixT.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koUtil/Signal.h>

#include <vector>

namespace Ko::Tesu::Kest {

class Action;
class Body;
class BodyProto;
class Buffer;
class FilePath;
class GState;
class InPort;
class Joint;
class LibFilePath;
class Material;
class Object;
class Operation;
class PortDrv;
class Process;
class Sensor;
class Texture;
class VCDMatrixManager;

/// Owns every model object of the cell through one list per kind, names the
/// products and resources, and keeps the bounding sphere of the cell, the
/// index of every body and joint and the two collision matrices (current and
/// library), square over "bodies" in list order.
class Project : public Class {
public:
    /// "TesuProject".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldNoData;                     //!< "noData"
    static const char* const FieldFileDir;                    //!< "fileDir"
    static const char* const FieldDataFilePaths;              //!< "dataFilePaths"
    static const char* const FieldMaterials;                  //!< "materials"
    static const char* const FieldTextures;                   //!< "textures"
    static const char* const FieldGStates;                    //!< "gStates"
    static const char* const FieldBodyProtos;                 //!< "bodyProtos"
    static const char* const FieldBodies;                     //!< "bodies"
    static const char* const FieldJoints;                     //!< "joints"
    static const char* const FieldObjects;                    //!< "objects"
    static const char* const FieldSensors;                    //!< "sensors"
    static const char* const FieldActions;                    //!< "actions"
    static const char* const FieldPortDrvs;                   //!< "portDrvs"
    static const char* const FieldBuffers;                    //!< "buffers"
    static const char* const FieldOperations;                 //!< "operations"
    static const char* const FieldProducts;                   //!< "products"
    static const char* const FieldProcesses;                  //!< "processes"
    static const char* const FieldResources;                  //!< "resources"
    static const char* const FieldVCDMat;                     //!< "vcdMat"
    static const char* const FieldVCDMatDataFilePath;         //!< "vcdMatDataFilePath"
    static const char* const FieldDisableVCD;                 //!< "disableVCD"
    static const char* const FieldVCDMode;                    //!< "vcdMode"
    static const char* const FieldVCDEps;                     //!< "vcdEps"
    static const char* const FieldAssistance;                 //!< "assistance"
    static const char* const FieldExtTimeInPort;              //!< "extTimeInPort"
    static const char* const FieldExtTimeScale;               //!< "extTimeScale"
    static const char* const FieldExtTimeOffset;              //!< "extTimeOffset"
    static const char* const FieldLibFilePaths;               //!< "libFilePaths"
    static const char* const FieldDataFilePathsBackFields[2]; //!< {"project"}, as every owning list
    static const char* const FieldMaterialsBackFields[2];
    static const char* const FieldTexturesBackFields[2];
    static const char* const FieldGStatesBackFields[2];
    static const char* const FieldBodyProtosBackFields[2];
    static const char* const FieldBodiesBackFields[2];
    static const char* const FieldJointsBackFields[2];
    static const char* const FieldObjectsBackFields[2];
    static const char* const FieldSensorsBackFields[2];
    static const char* const FieldActionsBackFields[2];
    static const char* const FieldPortDrvsBackFields[2];
    static const char* const FieldBuffersBackFields[2];
    static const char* const FieldOperationsBackFields[2];
    static const char* const FieldProductsBackFields[2];  //!< {"parent"}
    static const char* const FieldProcessesBackFields[2]; //!< {"parent"}
    static const char* const FieldResourcesBackFields[2]; //!< {"parent"}
    static const char* const FieldLibFilePathsBackFields[2];

    Project();
    /// Settings are copied; the lists, "vcdMatDataFilePath",
    /// "extTimeInPort" and the matrices start empty.
    Project(const Project& src);
    ~Project() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The project itself.
    RefT<DataClass> getProject() const override;

    /// The bounding sphere of the cell, recomputed when out of date; not
    /// valid when there is nothing to bound.
    BSphereT<float>& getBSphere();
    const MatrixT<bool>& getVCDMatrix() const { return grownVCDMat(false); }
    const MatrixT<bool>& getLibVCDMatrix() const { return grownVCDMat(true); }
    /// The open collision-matrix manager; null when none.
    VCDMatrixManager* getVCDMatrixManager() const { return vcdMatrixManager_; }

    /// From now on, changes of geometry, images or the collision matrices
    /// clear the references to the data files that hold them, so the next
    /// save writes them again. Connects nothing twice.
    void monitorDataModification();

    Ko::Kest::FieldBool noData;
    /// Directory of the project file (not saved), in the form makeDir gives.
    Ko::Kest::FieldString fileDir;
    MFieldRefDblLinkT<FilePath> dataFilePaths;
    MFieldRefDblLinkT<Material> materials;
    MFieldRefDblLinkT<Texture> textures;
    MFieldRefDblLinkT<GState> gStates;
    MFieldRefDblLinkT<BodyProto> bodyProtos;
    MFieldRefDblLinkT<Body> bodies;
    MFieldRefDblLinkT<Joint> joints;
    MFieldRefDblLinkT<Ko::Tesu::Kest::Object> objects;
    MFieldRefDblLinkT<Sensor> sensors;
    MFieldRefDblLinkT<Action> actions;
    MFieldRefDblLinkT<PortDrv> portDrvs;
    MFieldRefDblLinkT<Buffer> buffers;
    MFieldRefDblLinkT<Operation> operations;
    MFieldPtrDblLinkT<Ko::Tesu::Kest::Object> products;  //!< objects of "objects" that are products (role 2)
    MFieldPtrDblLinkT<Process> processes;                //!< processes whose parent is the project
    MFieldPtrDblLinkT<Ko::Tesu::Kest::Object> resources; //!< objects of "objects" that are resources (role 1)
    Ko::Kest::FieldInt vcdMat;                           //!< collision-matrix block of the data file; -1 none
    Ko::Kest::FieldPtrT<FilePath> vcdMatDataFilePath;    //!< data file of the matrix; empty once changed
    Ko::Kest::FieldBool disableVCD;
    Ko::Kest::FieldInt vcdMode;
    Ko::Kest::FieldReal vcdEps;
    Ko::Kest::FieldString assistance;
    Ko::Kest::FieldPtrT<InPort> extTimeInPort;
    Ko::Kest::FieldReal extTimeScale;
    Ko::Kest::FieldReal extTimeOffset;
    MFieldRefDblLinkT<LibFilePath> libFilePaths;

private:
    friend class VCDMatrixManager;

    /// The ids of the slots on the bound signals of the listed bodies,
    /// joints and objects (one per list entry, 0 for entries of another
    /// class), and the connection to sigVCDMat. Ids, not handles: a handle
    /// is linked into its signal, so that every move of a list's entries (the
    /// list growing, entries before them leaving) would reach into each
    /// object. The project's destructor disconnects the slots through the
    /// listed objects.
    struct Connections {
        std::vector<std::uint32_t> bodyConnections;
        std::vector<std::uint32_t> jointConnections;
        std::vector<std::uint32_t> objectConnections;
        Signal::Connection vcdMatConnection;

        Connections() = default;
        Connections(const Connections&) = delete;
        Connections& operator=(const Connections&) = delete;
        ~Connections() { vcdMatConnection.disconnect(); }
    };

    void init();
    void onFileDirSigSet(const Ko::Kest::FieldString::SigSetData& data);
    enum class List { Bodies, Joints, Objects };
    void onListSigReplace(List list, const MFieldRefDblLink::SigReplaceData& data);
    /// The bound signal of an entry of a list; null for another class.
    static SignalT<SigVoidData>* boundSignalOf(List list, Ko::Class* value);
    void onRolesSigReplace(const MFieldPtrDblLink& list, const MFieldPtrDblLink::SigReplaceData& data, int role);
    void onMemberSigBoundSet();
    void onSigVCDMat();
    /// The project's (lib false) or the library's collision matrix, first
    /// given the rows and columns of the bodies appended since it was last
    /// grown.
    MatrixT<bool>& grownVCDMat(bool lib) const;

    bool boundsChanged_ = false;
    BSphereT<float> bSphere_;
    // Bodies appended at the end of "bodies" grow the matrices only when
    // they are next read: growing an n × n bit matrix moves every row, and
    // adding bodies one by one would move all rows once per body. The
    // project, like every model object, belongs to one thread.
    mutable MatrixT<bool> vcdMat_;
    mutable MatrixT<bool> libVCDMat_;
    mutable std::uint64_t vcdMatAppended_ = 0;
    mutable std::uint64_t libVCDMatAppended_ = 0;
    VCDMatrixManager* vcdMatrixManager_ = nullptr;
    Connections connections_;

public:
    /// Emitted when the cell's bounding sphere becomes out of date.
    SignalT<SigVoidData> sigBoundSet;
    /// Emitted when the collision matrices may have changed: after every
    /// change of "bodies" and when a collision-matrix manager ends.
    SignalT<SigVoidData> sigVCDMat;
};

} // namespace Ko::Tesu::Kest

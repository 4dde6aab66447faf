// Project: the root object of a simulation model, owner of its objects.
//
// Only the lists and settings that the model base needs are here yet; the
// project's other lists, its collision matrices and bounds join with the
// classes they hold.
#pragma once

#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class Body;
class BodyProto;
class Buffer;
class FilePath;

class Project : public Class {
public:
    /// "TesuProject".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldNoData;        //!< "noData"
    static const char* const FieldFileDir;       //!< "fileDir"
    static const char* const FieldDataFilePaths; //!< "dataFilePaths"
    static const char* const FieldBodyProtos;    //!< "bodyProtos"
    static const char* const FieldBodies;        //!< "bodies"
    static const char* const FieldBuffers;       //!< "buffers"
    static const char* const FieldDataFilePathsBackFields[2];
    static const char* const FieldBodyProtosBackFields[2];
    static const char* const FieldBodiesBackFields[2];
    static const char* const FieldBuffersBackFields[2];

    Project();
    /// Settings are copied; the lists start empty.
    Project(const Project& src);
    ~Project() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The project itself.
    RefT<DataClass> getProject() const override;

    Ko::Kest::FieldBool noData;
    /// Directory of the project file (not saved); relative paths resolve
    /// against it.
    Ko::Kest::FieldString fileDir;
    MFieldRefDblLinkT<FilePath> dataFilePaths;
    MFieldRefDblLinkT<BodyProto> bodyProtos;
    MFieldRefDblLinkT<Body> bodies;
    MFieldRefDblLinkT<Buffer> buffers;
};

} // namespace Ko::Tesu::Kest

#include <koTesuKest/model/Project.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FilePath.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo Project::classInfo = {&Class::classInfo, "TesuProject"};

const char* const Project::FieldNoData = "noData";
const char* const Project::FieldFileDir = "fileDir";
const char* const Project::FieldDataFilePaths = "dataFilePaths";
const char* const Project::FieldBodyProtos = "bodyProtos";
const char* const Project::FieldBodies = "bodies";
const char* const Project::FieldBuffers = "buffers";
const char* const Project::FieldDataFilePathsBackFields[2] = {"project", nullptr};
const char* const Project::FieldBodyProtosBackFields[2] = {"project", nullptr};
const char* const Project::FieldBodiesBackFields[2] = {"project", nullptr};
const char* const Project::FieldBuffersBackFields[2] = {"project", nullptr};

Project::Project()
    : noData(*this, FieldNoData, 0, false),
      fileDir(*this, FieldFileDir, Ko::Kest::Field::FlagTransient),
      dataFilePaths(*this, FieldDataFilePaths, FieldDataFilePathsBackFields, 0),
      bodyProtos(*this, FieldBodyProtos, FieldBodyProtosBackFields, 0),
      bodies(*this, FieldBodies, FieldBodiesBackFields, 0),
      buffers(*this, FieldBuffers, FieldBuffersBackFields, 0) {}

Project::Project(const Project& src)
    : Class(src),
      noData(*this, FieldNoData, 0, src.noData.get()),
      fileDir(*this, FieldFileDir, Ko::Kest::Field::FlagTransient, src.fileDir.get()),
      dataFilePaths(*this, FieldDataFilePaths, FieldDataFilePathsBackFields, 0),
      bodyProtos(*this, FieldBodyProtos, FieldBodyProtosBackFields, 0),
      bodies(*this, FieldBodies, FieldBodiesBackFields, 0),
      buffers(*this, FieldBuffers, FieldBuffersBackFields, 0) {}

Project::~Project() = default;

const Ko::Kest::ClassInfo& Project::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Project::clone() const {
    RefT<Ko::Kest::Object> obj(new Project(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Project::getClassId() const { return ClassId::Project; }

RefT<DataClass> Project::getProject() const { return RefT<DataClass>(const_cast<Project*>(this)); }

} // namespace Ko::Tesu::Kest

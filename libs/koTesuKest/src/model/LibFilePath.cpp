/*
 * Extends the file path with a stored `disable` switch and a transient `error` flag, both false on
 * a newly built path.
 */
#include <koTesuKest/model/LibFilePath.h>

#include <koKest/CloneOf.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo LibFilePath::classInfo = {&FilePath::classInfo, "TesuLibFilePath"};

LibFilePath::LibFilePath() : LibFilePath(std::string()) {}

LibFilePath::LibFilePath(const std::string& path)
    : FilePath(path),
      disable(*this, FieldDisable, 0, false),
      error(*this, FieldError, Ko::Kest::Field::FlagTransient, false) {}

// The path and `disable` are taken from the source, but `error` starts false again, so an error
// noted on the source does not pass to the copy.
LibFilePath::LibFilePath(const LibFilePath& src)
    : FilePath(src),
      disable(*this, FieldDisable, 0, src.disable.get()),
      error(*this, FieldError, Ko::Kest::Field::FlagTransient, false) {}

LibFilePath::~LibFilePath() = default;

const Ko::Kest::ClassInfo& LibFilePath::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> LibFilePath::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId LibFilePath::getClassId() const { return ClassId::LibFilePath; }

} // namespace Ko::Tesu::Kest

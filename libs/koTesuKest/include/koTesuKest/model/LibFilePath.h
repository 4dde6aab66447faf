// LibFilePath: the path of a library file whose entries a project uses.
#pragma once

#include <koTesuKest/model/FilePath.h>

namespace Ko::Tesu::Kest {

class LibFilePath : public FilePath {
public:
    /// "TesuLibFilePath", below FilePath.
    static const Ko::Kest::ClassInfo classInfo;

    /// The same as the constructor with an empty path.
    LibFilePath();
    explicit LibFilePath(const std::string& filePath);
    LibFilePath(const LibFilePath& src);
    ~LibFilePath() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldBool disable; //!< the library is not used
    Ko::Kest::FieldBool error;   //!< the library failed to load (not saved)
};

} // namespace Ko::Tesu::Kest

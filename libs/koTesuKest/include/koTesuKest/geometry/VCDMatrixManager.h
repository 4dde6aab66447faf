// VCDMatrixManager: the one edit scope of a project's collision matrices.
#pragma once

#include <koMath3d/MatrixT.h>
#include <koUtil/Class.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Ko::Tesu::Kest {

class Project;

/// While it lives, the project's current and library collision matrices are
/// edited through it alone. Row and column i stand for the body at position i
/// of the project's "bodies". Its end emits the project's sigVCDMat (even
/// without a change), so the matrices are saved again: commit() ends it and
/// passes on a handler's error; the destructor ends it when commit() was not
/// called and lets no error out.
class VCDMatrixManager {
public:
    /// ErrorClassLocked when the project already has an open manager.
    explicit VCDMatrixManager(Project& project);
    ~VCDMatrixManager();
    VCDMatrixManager(const VCDMatrixManager&) = delete;
    VCDMatrixManager& operator=(const VCDMatrixManager&) = delete;

    Project& getProject() const { return *project_; }

    const MatrixT<bool>& get() const;
    /// Bit (row i, column j). Indices at or above the body count raise
    /// Ko::ErrorOutOfRange, here and in every setter.
    bool get(std::uint64_t i, std::uint64_t j) const;
    void set(std::uint64_t i, std::uint64_t j, bool value);
    /// Every bit of row i.
    void setRow(std::uint64_t i, bool value);
    /// Bit (r, j) of every row r.
    void setCol(std::uint64_t j, bool value);

    const MatrixT<bool>& getLib() const;
    bool getLib(std::uint64_t i, std::uint64_t j) const;
    void setLib(std::uint64_t i, std::uint64_t j, bool value);

    /// Every bit of the current (or library) matrix at once from `bytes`,
    /// bit k of the row-major matrix being bit k % 8 of byte k / 8; the
    /// bytes must cover the matrix's words. The bulk form of set for readers.
    void setAllBits(const unsigned char* bytes, bool lib);
    /// The same for a reader that puts the bytes in place itself: `read`
    /// gets the matrix's words as bytes to overwrite whole.
    void readAllBits(const std::function<void(unsigned char* dest, std::size_t size)>& read, bool lib);

    /// The current matrix becomes equal to the library matrix.
    void reset();
    /// Exchanges the current and the library matrix.
    void swap();

    /// Ends the edit: frees the project and emits its sigVCDMat. Once.
    void commit();
    bool isActive() const;

private:
    MatrixT<bool>& mat(bool lib) const;
    void check(const MatrixT<bool>& m, std::uint64_t i) const;

    RefT<Project> project_;
};

} // namespace Ko::Tesu::Kest

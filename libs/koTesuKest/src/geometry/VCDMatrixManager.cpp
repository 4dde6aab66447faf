/*
 * Edits the two collision matrices of a project, bit by bit or as raw bytes, and signals the
 * change once at the end. The constructor registers the manager in the project, which accepts one
 * at a time; commit(), called by hand or by the destructor, removes it and emits sigVCDMat.
 * Changes therefore belong between construction and commit(). The lib flag selects the matrix, and
 * mat() fetches it from the project on every access.
 */
#include <koTesuKest/geometry/VCDMatrixManager.h>

#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/Error.h>

#include <bit>
#include <cstring>
#include <vector>

namespace Ko::Tesu::Kest {

VCDMatrixManager::VCDMatrixManager(Project& project) : project_(&project) {
    // Throwing here leaves the registered manager in place, as the destructor of a
    // half-constructed object does not run.
    if (project.vcdMatrixManager_) throw ErrorClassLocked(project);
    project.vcdMatrixManager_ = this;
}

VCDMatrixManager::~VCDMatrixManager() {
    try {
        commit();
    } catch (...) {
        // A handler's error has nowhere to go from here: callers that need
        // it call commit() themselves.
    }
}

bool VCDMatrixManager::isActive() const { return project_->vcdMatrixManager_ == this; }

void VCDMatrixManager::commit() {
    if (!isActive()) return;
    // Cleared before the signal, so a handler can create a manager of its own, and a handler that
    // throws does not make the destructor emit a second time.
    project_->vcdMatrixManager_ = nullptr;
    project_->sigVCDMat.emit(SigVoidData());
}

MatrixT<bool>& VCDMatrixManager::mat(bool lib) const { return project_->grownVCDMat(lib); }

void VCDMatrixManager::check(const MatrixT<bool>& m, std::uint64_t i) const {
    // The matrices are square over the bodies; an index past them would
    // write beyond the bits.
    if (i < m.getNumColumns() && i < m.getNumRows()) return;
    // An empty matrix has no highest index to report. With 5 bodies, index 5 is reported against
    // the range 0 to 4.
    if (m.getNumColumns() == 0) throw ErrorOutOfRange(i);
    throw ErrorOutOfRange(i, 0, m.getNumColumns() - 1);
}

const MatrixT<bool>& VCDMatrixManager::get() const { return mat(false); }

bool VCDMatrixManager::get(std::uint64_t i, std::uint64_t j) const {
    check(mat(false), i);
    check(mat(false), j);
    return mat(false).get(i, j);
}

void VCDMatrixManager::set(std::uint64_t i, std::uint64_t j, bool value) {
    check(mat(false), i);
    check(mat(false), j);
    mat(false).set(i, j, value);
}

void VCDMatrixManager::setRow(std::uint64_t i, bool value) {
    MatrixT<bool>& m = mat(false);
    check(m, i);
    // Rows lie one after another in the bits: with 10 columns, row 3 covers bits 30 to 39.
    m.setBits(i * m.getNumColumns(), m.getNumColumns(), value);
}

void VCDMatrixManager::setCol(std::uint64_t j, bool value) {
    MatrixT<bool>& m = mat(false);
    if (m.getNumColumns() == 0) return;
    check(m, j);
    for (std::uint64_t r = 0; r < m.getNumRows(); ++r) m.set(r, j, value);
}

const MatrixT<bool>& VCDMatrixManager::getLib() const { return mat(true); }

bool VCDMatrixManager::getLib(std::uint64_t i, std::uint64_t j) const {
    check(mat(true), i);
    check(mat(true), j);
    return mat(true).get(i, j);
}

// bytes must hold the matrix rounded up to whole words, as readAllBits() asks for that size.
void VCDMatrixManager::setAllBits(const unsigned char* bytes, bool lib) {
    readAllBits([bytes](unsigned char* dest, std::size_t size) { std::memcpy(dest, bytes, size); }, lib);
}

void VCDMatrixManager::readAllBits(const std::function<void(unsigned char* dest, std::size_t size)>& read, bool lib) {
    // The bytes are written straight into the words, which puts them in the intended order only if
    // the low byte comes first.
    static_assert(std::endian::native == std::endian::little);
    MatrixT<bool>& m = mat(lib);
    MatrixT<bool>::Words& words = m.getWords();
    if (words.empty()) return;
    // Bits past the last element stay clear, as every matrix keeps them,
    // also when the reading fails half way.
    struct ClearTail {
        MatrixT<bool>& m;
        ~ClearTail() {
            const std::uint64_t used = m.getNumRows() * m.getNumColumns();
            // With 10 bodies 100 bits are used, 36 of them in the second word, and the mask keeps
            // those. A remainder of 0 means a full last word, for which the mask would be 0 and
            // wipe it.
            if (used % 64) m.getWords().back() &= (MatrixT<bool>::Word(1) << (used % 64)) - 1;
        }
    } clearTail{m};
    read(reinterpret_cast<unsigned char*>(words.data()), words.size() * sizeof(MatrixT<bool>::Word));
}

void VCDMatrixManager::setLib(std::uint64_t i, std::uint64_t j, bool value) {
    check(mat(true), i);
    check(mat(true), j);
    mat(true).set(i, j, value);
}

void VCDMatrixManager::reset() { mat(false) = mat(true); }

void VCDMatrixManager::swap() { std::swap(mat(false), mat(true)); }

} // namespace Ko::Tesu::Kest

// Ko::PropVectorT: an observable vector owned by a Ko::Object. Every change is
// one replace of a range: sigCanReplace before it (a slot refuses by
// raising), sigReplace after it, with the removed elements, so a listener can
// follow the vector range by range. No lock, like Ko::PropT.
#pragma once

#include <koUtil/Error.h>
#include <koUtil/Prop.h>

#include <cstddef>
#include <vector>

namespace Ko {

template <class T>
class PropVectorT : public Prop {
public:
    using Value = T;

    struct SigCanReplaceData : SigVoidData {
        SigCanReplaceData(std::size_t i, std::size_t nOld, const std::vector<T>& v)
            : index(i), numOld(nOld), values(v) {}
        std::size_t index;            // first position of the change
        std::size_t numOld;           // elements to be removed there
        const std::vector<T>& values; // elements to be inserted there
    };
    struct SigReplaceData : SigVoidData {
        SigReplaceData(std::size_t i, std::size_t nOld, const T* old, std::size_t nNew)
            : index(i), numOld(nOld), oldValues(old), numNew(nNew) {}
        std::size_t index;  // first changed position
        std::size_t numOld; // elements removed there
        const T* oldValues; // copies of the removed elements; null when none
        std::size_t numNew; // elements inserted there
    };

    /// Starts empty; no signal.
    explicit PropVectorT(Object& obj) : Prop(obj) {}
    ~PropVectorT() override = default;

    const std::vector<T>& get() const noexcept { return values_; }
    std::size_t size() const noexcept { return values_.size(); }
    const T& operator[](std::size_t i) const { return values_[i]; }

    /// Replaces `numOld` elements at `index` by `values`. A range past the
    /// end raises Ko::ErrorOutOfRange before anything is emitted.
    void replace(std::size_t index, std::size_t numOld, const std::vector<T>& values) {
        if (index > values_.size() || numOld > values_.size() - index) throw ErrorOutOfRange();
        {
            SigCanReplaceData canReplace(index, numOld, values);
            sigCanReplace.emit(canReplace);
        }
        const auto first = values_.begin() + static_cast<std::ptrdiff_t>(index);
        std::vector<T> old(first, first + static_cast<std::ptrdiff_t>(numOld));
        values_.erase(first, first + static_cast<std::ptrdiff_t>(numOld));
        values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), values.begin(), values.end());
        SigReplaceData replaced(index, numOld, old.empty() ? nullptr : old.data(), values.size());
        sigReplace.emit(replaced);
    }
    /// Replaces the whole vector.
    void set(const std::vector<T>& values) { replace(0, values_.size(), values); }

private:
    std::vector<T> values_;

public:
    SignalT<SigCanReplaceData> sigCanReplace;
    SignalT<SigReplaceData> sigReplace;
};

} // namespace Ko

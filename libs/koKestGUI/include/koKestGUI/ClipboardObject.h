// The wrapper object of the XML form of objects on the clipboard or in a
// drag: the root element "Clipboard" with the objects in its field
// "objects".
#pragma once

#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <vector>

namespace Ko::Kest {

class Clipboard : public Object {
public:
    /// "Clipboard", derived from Object.
    static const ClassInfo classInfo;
    static const char* const FieldObjects; //!< "objects"

    /// `objs` become the values of "objects".
    explicit Clipboard(const std::vector<RefT<Object>>& objs = {});
    /// The copy holds the same objects.
    Clipboard(const Clipboard& src);
    ~Clipboard() override;

    const ClassInfo& getClassInfo() const override;

    MFieldRefs objects; //!< the wrapped objects, in order
};

} // namespace Ko::Kest

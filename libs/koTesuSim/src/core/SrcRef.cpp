// Source references and the location text that messages begin with.
#include <koTesuSim/core/SrcRef.h>

#include "core/SceneName.h"

#include <koKest/Object.h>
#include <koUtil/LocText.h>

#include <utility>

namespace Ko::Tesu::Sim {

// Ties a position in a source file to a model object and one of its fields, and builds the text
// that says where a message belongs. The constructors fill the FilePos base and the two members;
// getLocText then joins the object part and the position part, leaving out what is not set.
const char* const _SrcRefField_1 = "[Ko::Tesu::Sim::SrcRefField_1]field '%1'";

SrcRef::SrcRef(const RefT<Ko::Kest::Object>& obj, const std::string& fieldName, const FilePos& pos)
    : FilePos(pos), object(obj), field(fieldName) {}

SrcRef::SrcRef(RefT<Ko::Kest::Object>&& obj, std::string fieldName, const FilePos& pos)
    : FilePos(pos), object(std::move(obj)), field(std::move(fieldName)) {}

// Keeps the object and field of other but takes the new position instead of the one in other.
SrcRef::SrcRef(const SrcRef& other, const FilePos& pos) : FilePos(pos), object(other.object), field(other.field) {}

SrcRef::SrcRef(const SrcRef& other) = default;

SrcRef& SrcRef::operator=(const SrcRef& other) = default;

SrcRef::~SrcRef() = default;

std::string SrcRef::getLocText() const {
    std::string text;
    if (const Ko::Kest::Object* obj = object.get()) {
        const char* className = obj->getClassInfo().name;
        std::string name;
        if (detail::getSceneName(*obj, name))
            text = compose("%1 '%2'", className, name);
        else
            text = className ? className : "";
        if (!field.empty()) {
            text += ' ';
            text += compose(Ko::getLocText(_SrcRefField_1), field);
        }
    }
    std::string where;
    // Without a file, a non-zero line or column is still shown: an empty FilePath stands in for
    // this one call.
    if (file)
        where = FilePos::getLocText();
    else if (line != 0 || col != 0)
        where = FilePos(RefT<FilePath>(new FilePath()), line, col).getLocText();
    if (!where.empty()) {
        // The comma goes only between two parts, so a bare position does not start with one.
        if (!text.empty()) text += ", ";
        text += where;
    }
    return text;
}

} // namespace Ko::Tesu::Sim

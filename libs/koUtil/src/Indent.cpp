#include <koUtil/Indent.h>

namespace Ko {

std::ostream& operator<<(std::ostream& out, const indent& value) {
    // Padding an empty text to the field width writes exactly `count` fill
    // characters, honouring a fill character the caller chose.
    std::streamsize const width = out.width();
    out.width(value.getCount() > 0 ? value.getCount() : 0);
    out.setf(std::ios_base::right, std::ios_base::adjustfield);
    out << "";
    out.width(width);
    return out;
}

} // namespace Ko

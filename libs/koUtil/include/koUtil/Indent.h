// A stream manipulator that writes a number of fill characters:
//   out << "a" << Ko::indent(4) << "b";   // "a    b"
// The stream's field width is kept; its adjustment is left set to right.
#pragma once

#include <cstdint>
#include <ostream>

namespace Ko {

class indent {
public:
    explicit indent(int32_t aCount) : count(aCount) {}
    indent& operator=(const indent&) = default;
    indent(const indent&) = default;

    int32_t getCount() const { return count; }

private:
    int32_t count;
};

std::ostream& operator<<(std::ostream& out, const indent& value);

} // namespace Ko

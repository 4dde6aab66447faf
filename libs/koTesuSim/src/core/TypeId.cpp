// The table texts of the type ids.
#include <koTesuSim/core/TypeId.h>

namespace Ko {

const char* getText(Tesu::Sim::TypeId id) noexcept {
    static const char* const texts[Tesu::Sim::NumTypeIds] = {
        "bool",      "int8",    "uint8",   "int16",  "uint16", "int32", "uint32", "int64",   "uint64",
        "float",     "double",  "string",  "vec2f",  "vec2",   "vec3f", "vec3",   "vec4f",   "vec4",
        "quatf",     "quat",    "mat4x4f", "mat4x4", "node",   "body",  "joint",  "object",  "buffer",
        "operation", "portdrv", "sensor",  "ctrl",   "array",  "tuple", "struct", "function"};
    // The underlying type is unsigned: one test bounds the table on both ends.
    return id < Tesu::Sim::NumTypeIds ? texts[id] : "";
}

} // namespace Ko

// Display texts of vectors, axes and rotation orders (message-key literals;
// translate with Ko::getLocText, fill with Ko::compose).
#pragma once

namespace Ko {

extern const char* const _Vec2_1_2;           //!< "(%1, %2)"
extern const char* const _Vec3_1_2_3;         //!< "(%1, %2, %3)"
extern const char* const _Vec4_1_2_3_4;       //!< "(%1, %2, %3, %4)"
extern const char* const _Vec2T_1_2;          //!< "(%1, %2)"
extern const char* const _Vec3T_1_2_3;        //!< "(%1, %2, %3)"
extern const char* const _Vec4T_1_2_3_4;      //!< "(%1, %2, %3, %4)"
extern const char* const _CoordT_1_2_3_4_5_6; //!< "((%1, %2, %3), %4, %5, %6)"

extern const char* const _AxisX; //!< "X"
extern const char* const _AxisY; //!< "Y"
extern const char* const _AxisZ; //!< "Z"

extern const char* const _RotXYX; //!< "XYX"
extern const char* const _RotXYZ; //!< "XYZ"
extern const char* const _RotXZX; //!< "XZX"
extern const char* const _RotXZY; //!< "XZY"
extern const char* const _RotYXY; //!< "YXY"
extern const char* const _RotYXZ; //!< "YXZ"
extern const char* const _RotYZX; //!< "YZX"
extern const char* const _RotYZY; //!< "YZY"
extern const char* const _RotZXY; //!< "ZXY (HPR)"
extern const char* const _RotZXZ; //!< "ZXZ"
extern const char* const _RotZYX; //!< "ZYX (ABC)"
extern const char* const _RotZYZ; //!< "ZYZ"

} // namespace Ko

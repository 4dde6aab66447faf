// Texts and grid layouts of the vector and matrix editors. The editors are
// templates built over the player's value types; every instance shows these
// texts and uses these layouts.
#pragma once

#include <cstdint>

namespace Ko::GUI {

extern const char* const _Vector3EditLbl0;              //!< "X:"
extern const char* const _Vector3EditLbl1;              //!< "Y:"
extern const char* const _Vector3EditLbl2;              //!< "Z:"
extern const char* const _Vector3ViewX;                 //!< "X:"
extern const char* const _Vector3ViewY;                 //!< "Y:"
extern const char* const _Vector3ViewZ;                 //!< "Z:"
extern const char* const _Matrix4x4CoordViewTranslate;  //!< "Translation"
extern const char* const _Matrix4x4CoordViewTranslateX; //!< "X:"
extern const char* const _Matrix4x4CoordViewTranslateY; //!< "Y:"
extern const char* const _Matrix4x4CoordViewTranslateZ; //!< "Z:"
extern const char* const _Matrix4x4CoordViewRotate;     //!< "Rotation"
extern const char* const _Matrix4x4CoordViewRotateX;    //!< "X:"
extern const char* const _Matrix4x4CoordViewRotateY;    //!< "Y:"
extern const char* const _Matrix4x4CoordViewRotateZ;    //!< "Z:"
extern const char* const _Matrix4x4PosViewX;            //!< "X:"
extern const char* const _Matrix4x4PosViewY;            //!< "Y:"
extern const char* const _Matrix4x4PosViewZ;            //!< "Z:"
extern const char* const _Matrix4x4DirViewX;            //!< "X:"
extern const char* const _Matrix4x4DirViewY;            //!< "Y:"
extern const char* const _Matrix4x4DirViewZ;            //!< "Z:"

/// The grid layouts of the matrix coordinate view, chosen by the view's
/// template parameter.
class Matrix4x4CoordView {
public:
    /// The grid cell of one widget slot.
    struct LayoutData {
        std::int32_t row;
        std::int32_t column;
        std::int32_t rowSpan;
        std::int32_t columnSpan;
    };
    /// Slots: 0 translation title, 1-6 the X, Y, Z label and edit pairs,
    /// 7 the rotation title beside the Euler-angle chooser, 8-13 the X, Y,
    /// Z label and angle edit pairs. Layouts: 0 one column, 1 the two
    /// blocks side by side, 2 one row per block, 3 one row.
    static const LayoutData layouts[4][14];
};

} // namespace Ko::GUI

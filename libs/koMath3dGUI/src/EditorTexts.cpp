// Texts and grid layouts of the vector and matrix editors.
#include "koMath3dGUI/EditorTexts.h"

namespace Ko::GUI {

// Each literal starts with a bracketed key, the variable's name without its leading underscore,
// and the display text follows. The keys differ even where the text is the same "X:", so each
// place can be told apart.
const char* const _Vector3EditLbl0 = "[Ko::GUI::Vector3EditLbl0]X:";
const char* const _Vector3EditLbl1 = "[Ko::GUI::Vector3EditLbl1]Y:";
const char* const _Vector3EditLbl2 = "[Ko::GUI::Vector3EditLbl2]Z:";
const char* const _Vector3ViewX = "[Ko::GUI::Vector3ViewX]X:";
const char* const _Vector3ViewY = "[Ko::GUI::Vector3ViewY]Y:";
const char* const _Vector3ViewZ = "[Ko::GUI::Vector3ViewZ]Z:";
const char* const _Matrix4x4CoordViewTranslate = "[Ko::GUI::Matrix4x4CoordViewTranslate]Translation";
const char* const _Matrix4x4CoordViewTranslateX = "[Ko::GUI::Matrix4x4CoordViewTranslateX]X:";
const char* const _Matrix4x4CoordViewTranslateY = "[Ko::GUI::Matrix4x4CoordViewTranslateY]Y:";
const char* const _Matrix4x4CoordViewTranslateZ = "[Ko::GUI::Matrix4x4CoordViewTranslateZ]Z:";
const char* const _Matrix4x4CoordViewRotate = "[Ko::GUI::Matrix4x4CoordViewRotate]Rotation";
const char* const _Matrix4x4CoordViewRotateX = "[Ko::GUI::Matrix4x4CoordViewRotateX]X:";
const char* const _Matrix4x4CoordViewRotateY = "[Ko::GUI::Matrix4x4CoordViewRotateY]Y:";
const char* const _Matrix4x4CoordViewRotateZ = "[Ko::GUI::Matrix4x4CoordViewRotateZ]Z:";
const char* const _Matrix4x4PosViewX = "[Ko::GUI::Matrix4x4PosViewX]X:";
const char* const _Matrix4x4PosViewY = "[Ko::GUI::Matrix4x4PosViewY]Y:";
const char* const _Matrix4x4PosViewZ = "[Ko::GUI::Matrix4x4PosViewZ]Z:";
const char* const _Matrix4x4DirViewX = "[Ko::GUI::Matrix4x4DirViewX]X:";
const char* const _Matrix4x4DirViewY = "[Ko::GUI::Matrix4x4DirViewY]Y:";
const char* const _Matrix4x4DirViewZ = "[Ko::GUI::Matrix4x4DirViewZ]Z:";

// Each entry is row, column, row span, column span, and its position in the list is the slot
// number, so reordering entries moves widgets. Slot 7, the rotation title, shows the difference:
// {4, 0, 1, 2} puts it below the three translation rows across both columns, {0, 2, 1, 2} at the
// top of the right-hand block, {1, 0, 1, 1} at the start of the second row, and {0, 7, 1, 1} in
// the eighth column of the only row. In the third layout slot i sits at row i / 7, column i % 7;
// in the last one its column is i.
const Matrix4x4CoordView::LayoutData Matrix4x4CoordView::layouts[4][14] = {
    // One column: translation above rotation.
    {{0, 0, 1, 2},
     {1, 0, 1, 1},
     {1, 1, 1, 1},
     {2, 0, 1, 1},
     {2, 1, 1, 1},
     {3, 0, 1, 1},
     {3, 1, 1, 1},
     {4, 0, 1, 2},
     {5, 0, 1, 1},
     {5, 1, 1, 1},
     {6, 0, 1, 1},
     {6, 1, 1, 1},
     {7, 0, 1, 1},
     {7, 1, 1, 1}},
    // The two blocks side by side.
    {{0, 0, 1, 2},
     {1, 0, 1, 1},
     {1, 1, 1, 1},
     {2, 0, 1, 1},
     {2, 1, 1, 1},
     {3, 0, 1, 1},
     {3, 1, 1, 1},
     {0, 2, 1, 2},
     {1, 2, 1, 1},
     {1, 3, 1, 1},
     {2, 2, 1, 1},
     {2, 3, 1, 1},
     {3, 2, 1, 1},
     {3, 3, 1, 1}},
    // One row per block.
    {{0, 0, 1, 1},
     {0, 1, 1, 1},
     {0, 2, 1, 1},
     {0, 3, 1, 1},
     {0, 4, 1, 1},
     {0, 5, 1, 1},
     {0, 6, 1, 1},
     {1, 0, 1, 1},
     {1, 1, 1, 1},
     {1, 2, 1, 1},
     {1, 3, 1, 1},
     {1, 4, 1, 1},
     {1, 5, 1, 1},
     {1, 6, 1, 1}},
    // One row.
    {{0, 0, 1, 1},
     {0, 1, 1, 1},
     {0, 2, 1, 1},
     {0, 3, 1, 1},
     {0, 4, 1, 1},
     {0, 5, 1, 1},
     {0, 6, 1, 1},
     {0, 7, 1, 1},
     {0, 8, 1, 1},
     {0, 9, 1, 1},
     {0, 10, 1, 1},
     {0, 11, 1, 1},
     {0, 12, 1, 1},
     {0, 13, 1, 1}},
};

} // namespace Ko::GUI

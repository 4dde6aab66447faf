# Test files that the library's test program compiles on their own,
# outside its unity batches (ko_finish_tests), named by their paths from the
# top of the tree: each has a name at file scope (a helper such as ptr, a
# fixture, a using alias) that another file of its batch defines too, or a
# macro that reaches the files after it. A new test file whose batch fails
# with a redefinition, an ambiguity or a -Wshadow error goes here, or takes
# names of its own.
set(KO_TESTS_COMPILED_ALONE
  # koGLGUI
  libs/koGLGUI/tests/Navigation_test.cpp
  libs/koGLGUI/tests/View3dInput_test.cpp
  libs/koGLGUI/tests/View_xvfb_test.cpp
  # koGUI
  libs/koGUI/tests/TreeView_test.cpp
  libs/koGUI/tests/V2TreeViewSel_test.cpp
  libs/koGUI/tests/V2TreeView_test.cpp
  # koKest
  libs/koKest/tests/MFieldT_test.cpp
  libs/koKest/tests/XmlParser_test.cpp
  libs/koKest/tests/XmlWriter_test.cpp
  # koKestGUI
  libs/koKestGUI/tests/ItemLabel_test.cpp
  libs/koKestGUI/tests/ObjectIconDB_test.cpp
  libs/koKestGUI/tests/ObjectMimeData_test.cpp
  libs/koKestGUI/tests/ObjectTreeViewRows_test.cpp
  libs/koKestGUI/tests/ObjectTreeView_test.cpp
  libs/koKestGUI/tests/ObjectView_test.cpp
  libs/koKestGUI/tests/PathListView_test.cpp
  libs/koKestGUI/tests/V1ObjectTreeModel_test.cpp
  libs/koKestGUI/tests/ValueMimeData_test.cpp
  # koMath3d
  libs/koMath3d/tests/Geometry_test.cpp
  libs/koMath3d/tests/Matrix_test.cpp
  libs/koMath3d/tests/Precision_test.cpp
  libs/koMath3d/tests/Products_test.cpp
  libs/koMath3d/tests/SphereMesh_test.cpp
  # koTesuKest
  libs/koTesuKest/tests/automation/Selector_test.cpp
  libs/koTesuKest/tests/io/Registry_test.cpp
  libs/koTesuKest/tests/io/TesuImporter_test.cpp
  libs/koTesuKest/tests/kinematics/Body_test.cpp
  libs/koTesuKest/tests/kinematics/Frame_test.cpp
  libs/koTesuKest/tests/model/FilePath_test.cpp
  libs/koTesuKest/tests/model/Project_test.cpp
  libs/koTesuKest/tests/model/RelationProperty_test.cpp
  # koTesuKestGL
  libs/koTesuKestGL/tests/CellGL_test.cpp
  libs/koTesuKestGL/tests/Containers_test.cpp
  # koTesuKestGUI
  libs/koTesuKestGUI/tests/EditTrack_xvfb_test.cpp
  libs/koTesuKestGUI/tests/HUDLineBuffer_xvfb_test.cpp
  libs/koTesuKestGUI/tests/SelectAndPlace_xvfb_test.cpp
  libs/koTesuKestGUI/tests/VCDTableView_test.cpp
  libs/koTesuKestGUI/tests/View3dZoom_test.cpp
  libs/koTesuKestGUI/tests/View3d_test.cpp
  libs/koTesuKestGUI/tests/View3d_xvfb_test.cpp
  # koTesuPlyCore
  apps/koTesuPly/tests/core/PlyCheckpoints_test.cpp
  # koTesuPlyGUI
  apps/koTesuPly/tests/gui/FieldEditors_test.cpp
  apps/koTesuPly/tests/gui/TimeSlider_test.cpp
  apps/koTesuPly/tests/gui/ViewPosEditor_test.cpp
  # koTesuSim
  libs/koTesuSim/tests/actionscript/ScriptDecl_test.cpp
  libs/koTesuSim/tests/actionscript/ScriptNode_test.cpp
  libs/koTesuSim/tests/arrayfilter/ExprFilter_test.cpp
  libs/koTesuSim/tests/arrayfilter/ExprLoop_test.cpp
  libs/koTesuSim/tests/arrayfold/ExprFold_test.cpp
  libs/koTesuSim/tests/arraymap/ExprMap_test.cpp
  libs/koTesuSim/tests/arraymap/LoopRandomInput_test.cpp
  libs/koTesuSim/tests/builtins/BuiltInStateCalls_test.cpp
  libs/koTesuSim/tests/builtins/InitActionScript_test.cpp
  libs/koTesuSim/tests/calls/ExprFuncVec_test.cpp
  libs/koTesuSim/tests/cast/ExprCast_test.cpp
  libs/koTesuSim/tests/core/SharedSrcRef_test.cpp
  libs/koTesuSim/tests/flow/CtrlMotion_test.cpp
  libs/koTesuSim/tests/flow/CtrlSetValue_test.cpp
  libs/koTesuSim/tests/flow/CtrlTrackMatch_test.cpp
  libs/koTesuSim/tests/flow/CtrlTrack_test.cpp
  libs/koTesuSim/tests/flow/Ctrl_test.cpp
  libs/koTesuSim/tests/kinematics/Track_test.cpp
  libs/koTesuSim/tests/kinematics/vcd/CollideObjectObject_test.cpp
  libs/koTesuSim/tests/manager/CompileCell_test.cpp
  libs/koTesuSim/tests/manager/CompileJoint_test.cpp
  libs/koTesuSim/tests/manager/CompileLink_test.cpp
  libs/koTesuSim/tests/manager/CompileMessages_test.cpp
  libs/koTesuSim/tests/manager/CompileObject_test.cpp
  libs/koTesuSim/tests/manager/CompileOperation_test.cpp
  libs/koTesuSim/tests/manager/CompilePortDrv_test.cpp
  libs/koTesuSim/tests/manager/CompileScript_test.cpp
  libs/koTesuSim/tests/manager/CompileSensorCtrl_test.cpp
  libs/koTesuSim/tests/manager/Compiler_test.cpp
  libs/koTesuSim/tests/operators/BitShift_test.cpp
  libs/koTesuSim/tests/operators/Compare_test.cpp
  libs/koTesuSim/tests/operators/Equality_test.cpp
  libs/koTesuSim/tests/project/NodeList_test.cpp
  libs/koTesuSim/tests/structure/ExprCond_test.cpp
  libs/koTesuSim/tests/structure/ExprEnds_test.cpp
  libs/koTesuSim/tests/structure/ExprSelComp_test.cpp
  libs/koTesuSim/tests/trace/TraceCheckpoint_test.cpp
  libs/koTesuSim/tests/trace/TraceCompiledCell_test.cpp
  libs/koTesuSim/tests/trace/TraceFaults_test.cpp
  # koTesuSimTraceUSD
  plugins/koTesuSimTraceUSD/tests/Golden_test.cpp
  plugins/koTesuSimTraceUSD/tests/Writer_test.cpp
  # koUtil
  libs/koUtil/tests/Signal_test.cpp
  libs/koUtil/tests/MoFile_test.cpp
)

# Test files that keep a program of their own: a test suite of theirs has
# the name of one of another file of the library under another fixture
# class, which GoogleTest refuses in one program.
set(KO_TESTS_OWN_PROGRAM
  libs/koKestGUI/tests/ObjectView_test.cpp
)

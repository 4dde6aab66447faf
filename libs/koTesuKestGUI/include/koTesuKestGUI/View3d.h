// Ko::Tesu::Kest::GUI::View3d: the interactive 3-D view of a model project.
//
// Draws the model objects of its `scene` and `auxScene` properties through
// their GL drawers, paints 2-D overlays through the GUI-side mirrors of
// `scene`, keeps a selection and a hover highlight and hands its tools'
// HUD to an optional input manager. The drawer and mirror lists follow the
// scene properties range by range once the GL context exists (onInit) and
// are dropped with it (onRelease); properties, selection and hover set
// survive a new context.
//
//     View3d view(exporter, importer, parent);
//     view.scene.set({project});
//     view.setSelection({Ko::Kest::Path(body)});
//
// No Qt meta-object of its own. GUI thread only.
#pragma once

#include <koGLGUI/View3d.h>
#include <koKest/Path.h>
#include <koMath3d/Degree.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Grid.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/InputHandler.h>
#include <koUtil/PropVector.h>
#include <koUtil/VecSetT.h>

#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Kest {
class Exporter;
namespace Xml {
class Importer;
}
namespace GUI {
class ObjectIconDB;
}
} // namespace Ko::Kest

namespace Ko::GL {
struct DirectionalLight;
}

namespace Ko::Tesu::Kest {
class Body;
class Object;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GUI {

class InputHandler;
class InputManager;

/// Orders selection entries by their object alone, so an object is selected
/// once whatever path led to it.
struct LessSelEntry {
    bool operator()(const std::pair<PtrT<Kest::DataClass>, Ko::Kest::Path>& a,
                    const std::pair<PtrT<Kest::DataClass>, Ko::Kest::Path>& b) const {
        return a.first.get() < b.first.get();
    }
};

class View3d : public Ko::GL::GUI::View3d {
public:
    /// What the view draws (32-bit mask; all bits: everything).
    enum DrawModes : std::uint32_t {
        DrawModeBodies = 1,
        DrawModeTracks = 2,
        DrawModeJoints = 4,
        DrawModeCSEmptyBodies = 8, //!< axes of bodies without geometry
        DrawModeCSAllBodies = 16,  //!< with 8: axes of every body
        DrawModeCSJoints = 32,
        DrawModeBuffers = 64, //!< buffer labels (2-D only)
        DrawModeSensors = 128,
        DrawModeFrames = 256,
        DrawModeBBoxes = 512,     //!< prototype boxes in bBoxesColor
        DrawModeSnapIcons = 1024, //!< icons of snap bodies (2-D only)
        DrawModeAll = 0xFFFFFFFFu,
    };

    using SelEntry = std::pair<PtrT<Kest::DataClass>, Ko::Kest::Path>;
    using Selection = VecSetT<SelEntry, LessSelEntry>;

    struct SigOpenMenuData : SigVoidData {
        explicit SigOpenMenuData(const QPoint& p) : pos(p) {}
        QPoint pos; //!< widget pixels
    };

    /// No GL call and no property handler before onInit.
    View3d(const RefT<Ko::Kest::Exporter>& exporter, const RefT<Ko::Kest::Xml::Importer>& importer,
           QWidget* parent = nullptr);
    ~View3d() override;

    void setVisible(bool visible) override;

    /// The GL draw-mode bits of `modes`: bits 0–5 stay, 6 goes, 7–9 move to
    /// 6–8, 10 and up go.
    static unsigned getGLDrawMode(DrawModes modes);

    void setObjIconDB(const RefT<Ko::Kest::GUI::ObjectIconDB>& db);
    void setInputManager(const RefT<InputManager>& manager);
    /// Stores the name of the field shown as tooltip; no repaint.
    void setFieldTooltip(const std::string& name);

    /// Replaces the selection by the objects of `paths` (re-entry refused),
    /// repaints and emits sigSel.
    void setSelection(const std::vector<Ko::Kest::Path>& paths);
    void setSelection(const Ko::Kest::Path& path);
    void setSelection(const RefT<Kest::DataClass>& object);
    /// One single-object path per element of a range of object pointers.
    template <class It>
    void setSelection(It first, It last) {
        std::vector<Ko::Kest::Path> paths;
        for (; first != last; ++first) paths.emplace_back(PtrT<Ko::Kest::Object>(*first));
        setSelection(paths);
    }
    /// The hover set becomes `object` alone (empty: nothing); repaints.
    void setHighlight(const RefT<Kest::DataClass>& object);

    const QIcon iconMatch;
    const QIcon iconSnap;

    PropVectorT<PtrT<Kest::DataClass>> scene;
    PropVectorT<PtrT<Kest::DataClass>> auxScene;
    PropT<DegreeT<float>> fov;
    PropT<float> dNear;
    PropT<float> dFar;
    PropT<DrawModes> drawModes;
    PropT<DrawModes> drawModesHL1; //!< added to drawModes in the hover passes
    PropT<DrawModes> drawModesHL2; //!< added to drawModes in the selection passes
    PropT<bool> shadow;            //!< with the sun light only
    PropT<unsigned char> transparency;
    PropT<float> gripSize; //!< pixels
    PropT<float> lenAxis;  //!< pixels
    PropT<bool> snapGrid;
    PropT<float> dGrid;
    PropT<DegreeT<double>> dPolarGrid;
    PropT<bool> lockGridNormal;
    PropT<unsigned> thicknessHL;
    PropT<Vector4T<float>> colorHL1; //!< hover
    PropT<Vector4T<float>> colorHL2; //!< selection; also the HUD glyphs
    PropT<Matrix4x4T<double>> matHL1;
    PropT<Matrix4x4T<double>> matHL2;
    PropT<bool> autoSpeedPanZoom;
    PropT<bool> orbitOnFit;
    PropT<bool> orbitOnSelect;
    PropT<bool> orbitOnRMB;
    PropT<Vector3T<float>> bBoxesColor;
    PropT<bool> hoverHighlight;
    PropT<bool> tooltip;
    PropT<double> pickMenuScrollTime; //!< seconds
    PropT<bool> typeName;
    PropT<std::string> fieldName;
    PropT<int> labelMarginX;
    PropT<int> labelMarginY;
    PropT<int> labelIconSize;
    PropT<int> labelBorder;
    PropT<double> minBoxSize;

    /// Picking: the drawer filter; an empty one accepts every drawer.
    using PickFilter = std::function<bool(const GL::DataClass&)>;
    using PickResult = std::pair<GL::Isect::Hit, RefT<Kest::DataClass>>;

    /// The frustum of the camera (half height 2 · near · tan(fov / 2), as
    /// the projection).
    FrustumT<double> makeViewFrust() const;
    /// The nearest drawer under the context's pointer: glyphs and other
    /// HUD parts before bodies, the selected before the rest, a selected
    /// body unless an unselected one lies in front of 99.9 % of the depth
    /// up to it. Narrows `ctx`.
    PickResult pickGL(MouseContext& ctx, DrawModes modes, const PickFilter& filter);
    PickResult pickGL(MouseContext& ctx);
    /// Like pickGL without the selection's priority.
    PickResult pickGLUnsel(MouseContext& ctx, DrawModes modes, const PickFilter& filter);
    /// The mirrors at widget pixel (x, y): selected ones first, each group
    /// topmost first, each mirror once.
    std::vector<RefT<DataClass>> pick(int x, int y) const;

    /// The grid; without a grid drawer (before onInit) the getters give
    /// no grid, normal Z, U X, V Y, an empty box, the identity and zero,
    /// and the setters do nothing.
    GL::Grid::Type getGridType() const;
    void setGridType(GL::Grid::Type type);
    AxisId getGridNormal() const;
    AxisId getGridUAxis() const;
    AxisId getGridVAxis() const;
    const BBoxT<double>& getGridBox() const;
    void setGridBox(const BBoxT<double>& box);
    const Matrix4x4T<double>& getGridOrig() const;
    void setGridOrig(const Matrix4x4T<double>& orig);
    const Vector3T<double>& getGridPivot() const;
    void setGridPivot(const Vector3T<double>& pivot);
    /// The segment on the cartesian grid; snapping is snapGrid, inverted
    /// while Ctrl is held.
    bool isectGrid(const Segment3T<double>& seg, Vector3T<double>& worldPoint, Vector3T<double>& gridPoint) const;
    std::pair<bool, DegreeT<double>> isectPolarGrid(const Segment3T<double>& seg) const;
    /// Whether the grip at `pos` lies in the pick window of `ctx`; on a hit
    /// the context collapses so that nothing picked later wins.
    bool pickGrip(MouseContext& ctx, const Vector3T<double>& pos) const;

    class UniqueGLAuxSceneKey;

    /// Animates the camera to fit the drawers of `objects` (visible or
    /// selected ones), over `time` or timeZoomTo; mirrors do not count.
    void zoomToFit3D(const std::vector<PtrT<Kest::DataClass>>& objects, const Time& time);
    void zoomToFit3D(const std::vector<PtrT<Kest::DataClass>>& objects);
    /// Fits the selection, or everything drawn when nothing is selected.
    virtual void zoomToFit3D(const Time& time);
    /// Fits the sphere (at least dNear in radius) into the frustum, keeping
    /// the camera's orientation; moves the orbit centre and sets the
    /// navigation speed as orbitOnFit and autoSpeedPanZoom ask. An invalid
    /// sphere, or a frustum without width or height, leaves the camera
    /// alone.
    virtual void zoomToFit3D(const BSphereT<double>& sphere, const Time& time);
    void zoomToFit3D(const BSphereT<double>& sphere);
    /// Where the camera of pose `cam` (its rotation only counts) stands to
    /// fit `sphere`, as given, into the frustum of the projection `proj`;
    /// none for a frustum without width or height.
    static std::optional<Vector3T<double>> getFitPosition(const BSphereT<double>& sphere, const Matrix4x4T<double>& cam,
                                                          const Matrix4x4T<double>& proj);
    /// Turns the camera about the orbit centre until its right and up axes
    /// lie on the nearest axes of `frame`.
    void align(const Matrix4x4T<double>& frame, const Time& time);

    /// Shows or hides the selected bodies, tracks and group objects.
    virtual void setVisibleSelected(bool visible);
    /// Inverts the visibility of the scene.
    virtual void toggleVisibility();

    /// Draws `drawers` with the scene until the key is removed, destroyed or
    /// overwritten, or the GL context is released (a key from before a
    /// release removes nothing afterwards); the vector is left empty. An
    /// empty vector gives an empty key.
    UniqueGLAuxSceneKey addGLAuxScene(std::vector<RefT<GL::DataClass>>&& drawers);
    void removeGLAuxScene(UniqueGLAuxSceneKey& key);

    bool registerGLDataClass(const Ko::Kest::ClassInfo& info, GL::ClassMap::Factory factory);
    bool unregisterGLDataClass(const Ko::Kest::ClassInfo& info);

    /// The labels of the first 16 objects on a half transparent light blue.
    QPixmap makeDragPixmap(const std::vector<RefT<Ko::Kest::Object>>& objects) const;

    const RefT<InputManager>& getInputManager() const noexcept { return inputManager_; }
    const RefT<Ko::Kest::Exporter>& getXmlExporter() const noexcept { return xmlExporter_; }
    const RefT<Ko::Kest::GUI::ObjectIconDB>& getObjIconDB() const noexcept { return refObjIconDB_; }
    const std::set<PtrT<Kest::DataClass>>& getHighlight() const noexcept { return highlight_; }
    const Selection& getSelection() const noexcept { return selection_; }
    const std::string& getFieldTooltip() const noexcept { return fieldTooltip_; }

    /// The selection was replaced.
    SignalT<SigVoidData> sigSel;
    /// A context menu is asked for.
    SignalT<SigOpenMenuData> sigOpenMenu;

protected:
    friend class InputHandler;
    friend class SelectAndPlace; // the keyboard state seam of its placement

    void onInit() override;
    void onRelease() override;
    void onResize(int w, int h) override;
    void onPaint(QPainter& painter) override;
    using Ko::GL::GUI::View3d::onPaint;
    void onRender() override;
    /// No drawer in the scene or the auxiliary scenes, no grid shown and no
    /// input manager, whose tools draw over the scene.
    bool isSceneEmpty() const override;
    /// Left and middle buttons go to the input manager, the right button
    /// picks the orbit centre and navigates (see InputHandler.h).
    bool onMouseButtonPress(QMouseEvent* e) override;
    bool onMouseButtonRelease(QMouseEvent* e) override;
    /// Hover highlight and tooltip without a held left button.
    bool onMouseMove(QMouseEvent* e) override;
    bool onKeyPress(QKeyEvent* e) override;
    bool onKeyRelease(QKeyEvent* e) override;
    /// Selects the object under the pointer when nothing is selected, then
    /// emits sigOpenMenu.
    void onOpenMenu(QMouseEvent* e) override;
    /// To the input manager, inside an exception guard: an exception counts
    /// as not consumed and a drop as not done.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

    /// The pointer at widget pixel `pos`; raises Ko::ErrorBadMatrix for a
    /// degenerate camera.
    MouseContext makeMouseContext(const QPoint& pos) const;
    /// Sets the body's "visible" field (its signals fire also when it does
    /// not change).
    void setVisible(const RefT<Kest::Body>& body, bool visible);
    /// The children, recursively, then the bodies; the group's own flag and
    /// its sensors stay.
    void setVisible(const RefT<Kest::Object>& group, bool visible);
    /// The set form of collectGLDataClasses: each drawer once.
    void collectGLDataClasses(const RefT<Kest::DataClass>& object, std::set<RefT<GL::DataClass>>& out) const;

    /// The drawers of `object`: its own, else for a group object those of
    /// its bodies and sensors, and of its children's (looked up, never
    /// made).
    void collectGLDataClasses(const RefT<Kest::DataClass>& object, std::vector<RefT<GL::DataClass>>& out) const;

    void updateProjMat(int w, int h);
    void updateGridAxis();
    void paintScene(QPainter& painter);
    Ko::GL::DirectionalLight makeGLLight() const;

    void clearSel();
    void addSel(const Ko::Kest::Path& path);
    void clearHL();
    void addHL(const RefT<Kest::DataClass>& object);

    /// The scene handlers: drawers and mirrors of the replaced range.
    void onSceneSigReplace(const PropVectorT<PtrT<Kest::DataClass>>::SigReplaceData& data);
    void onAuxSceneSigReplace(const PropVectorT<PtrT<Kest::DataClass>>::SigReplaceData& data);

    GL::Context& getGLRenderContext() noexcept { return glRenderContext_; }
    GL::ClassMap& getKestGLMap() noexcept { return kestGLMap_; }
    ClassMap& getKestGUIMap() noexcept { return kestGUIMap_; }
    double getScaleToPixel() const noexcept { return scaleToPixel_; }
    const std::vector<RefT<GL::DataClass>>& getGLAuxScene() const noexcept { return glAuxScenes_[0]; }
    const std::vector<RefT<GL::DataClass>>& getGLScene() const noexcept { return glScene_; }
    const std::vector<RefT<DataClass>>& getGUIScene() const noexcept { return guiScene_; }
    const RefT<GL::Grid>& getGrid() const noexcept { return grid_; }
    bool isSigSelLocked() const noexcept { return sigSelLocked_; }
    /// The flag of isSigSelLocked, for a deriving view that emits sigSel
    /// itself (hold it with a LockBool).
    bool& getSigSelLock() noexcept { return sigSelLocked_; }
    /// The re-entry guard of setSelection, for a deriving view that
    /// rewrites the selection itself (hold it with a LockBool).
    bool& getSelGuard() noexcept { return selLock_; }

private:
    bool pickSel(MouseContext& ctx, unsigned modes, const PickFilter& filter, GL::Isect::Hit& hit);
    bool pickScene(MouseContext& ctx, unsigned modes, const PickFilter& filter, GL::Isect::Hit& hit);
    void repaint() { update(); }
    void setHighlight(const RefT<Kest::DataClass>& object, GL::HLMode mode);
    void setGroupHighlight(Kest::DataClass& group, GL::HLMode mode, bool on);
    void onHoverHighlightSigSet();
    void onTooltipSigSet();
    void onInputManagerSigFocus();
    void onInputReleaseGLSigDelete(InputHandler* handler);
    /// Runs `f` with the widget's context current; only when it had to make
    /// it current, it calls doneCurrent afterwards.
    template <class F>
    void withContext(F&& f);
    void replaceGL(std::vector<RefT<GL::DataClass>>& list, std::vector<Signal::Connection>* connections,
                   std::vector<RefT<DataClass>>* mirrors, const std::vector<PtrT<Kest::DataClass>>& objects,
                   std::size_t index, std::size_t numOld, std::size_t numNew);

    RefT<Ko::Kest::Exporter> xmlExporter_;
    RefT<Ko::Kest::Xml::Importer> xmlImporter_;
    RefT<Ko::Kest::GUI::ObjectIconDB> refObjIconDB_;
    RefT<InputManager> inputManager_;
    GL::Context glRenderContext_;
    double scaleToPixel_;
    GL::ClassMap kestGLMap_;
    std::vector<RefT<GL::DataClass>> glScene_;
    std::vector<std::vector<RefT<GL::DataClass>>> glAuxScenes_;
    /// Counts GL releases; a key made under an earlier count is stale.
    std::uint64_t glAuxSceneEpoch_ = 0;
    ClassMap kestGUIMap_;
    std::string fieldTooltip_;
    std::set<PtrT<Kest::DataClass>> highlight_;
    Selection selection_;
    bool selLock_ = false;
    bool sigSelLocked_ = false;
    RefT<GL::Grid> grid_;
    std::set<InputHandler*> glInputHandlers_;
    std::vector<Signal::Connection> initConnections_;
    Signal::Connection objIconDBConnection_;
    std::vector<std::vector<Signal::Connection>> glAuxSceneConnections_;
    std::map<InputHandler*, Signal::Connection> glInputHandlerConnections_;
    Signal::Connection focusConnection_;
    Signal::Connection focusUpdateConnection_;
    std::vector<RefT<DataClass>> guiScene_;
};

/// The handle of one auxiliary scene. Move-only; removes its scene when it
/// is destroyed or overwritten, as long as the view lives.
class View3d::UniqueGLAuxSceneKey {
public:
    UniqueGLAuxSceneKey() = default;
    UniqueGLAuxSceneKey(UniqueGLAuxSceneKey&& other) noexcept;
    UniqueGLAuxSceneKey& operator=(UniqueGLAuxSceneKey&& other);
    UniqueGLAuxSceneKey(const UniqueGLAuxSceneKey&) = delete;
    UniqueGLAuxSceneKey& operator=(const UniqueGLAuxSceneKey&) = delete;
    ~UniqueGLAuxSceneKey();

    /// The slot; 0 when the key holds no scene.
    std::size_t getIndex() const noexcept { return index_; }

private:
    friend class View3d;
    UniqueGLAuxSceneKey(View3d& view, std::size_t index, std::uint64_t epoch);

    PtrT<View3d> view_;
    std::size_t index_ = 0;
    std::uint64_t epoch_ = 0;
};

} // namespace Ko::Tesu::Kest::GUI

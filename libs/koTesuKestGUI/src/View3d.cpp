// The 3-D editor view: construction, GL life cycle, projection, render and
// paint passes.
#include <koTesuKestGUI/View3d.h>

#include <koGL/GL.h>
#include <koGL/LightingTechnique.h>
#include <koGUI/AppHelpers.h>
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKestGL/Grid.h>
#include <koTesuKestGL/Render.h>
#include <koTesuKestGUI/InputHandler.h>

#include <QtGui/QOpenGLContext>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Ko::Tesu::Kest::GUI {

namespace {
// Draws the scene in two passes and ties the GL side of the view to its properties. onInit()
// creates the GL objects, feeds in the scenes as they stand and connects the property signals;
// onRelease() undoes this in a fixed order. In between, onRender() draws the drawers with GL, and
// onPaint() paints the mirrors and the tools' HUD from the same projection and view matrices.
// Input handlers that drew a HUD are remembered between frames, so that onRelease() can ask them
// to give up their GL resources. The scale from pixels to lengths is kept beside the projection
// and must change with it.
constexpr auto allModes = View3d::DrawModeAll;
} // namespace

View3d::View3d(const RefT<Ko::Kest::Exporter>& exporter, const RefT<Ko::Kest::Xml::Importer>& importer, QWidget* parent)
    : Ko::GL::GUI::View3d(parent),
      iconMatch(Ko::GUI::loadAppIcon("match.svg")),
      iconSnap(Ko::GUI::loadAppIcon("snap.svg")),
      scene(*this),
      auxScene(*this),
      fov(*this, DegreeT<float>(30.0f)),
      dNear(*this, 0.1f),
      dFar(*this, 1000.0f),
      drawModes(*this, DrawModeBodies),
      drawModesHL1(*this, allModes),
      drawModesHL2(*this, allModes),
      shadow(*this, true),
      transparency(*this, 1),
      gripSize(*this, 7.0f),
      lenAxis(*this, 20.0f),
      snapGrid(*this, true),
      dGrid(*this, 0.1f),
      dPolarGrid(*this, DegreeT<double>(15.0)),
      lockGridNormal(*this, true),
      thicknessHL(*this, 8u),
      colorHL1(*this, Vector4T<float>(0.5f, 0.75f, 1.0f, 1.0f)),
      colorHL2(*this, Vector4T<float>(1.0f, 0.5f, 0.1f, 1.0f)),
      matHL1(*this, Matrix4x4T<double>()),
      matHL2(*this, Matrix4x4T<double>()),
      autoSpeedPanZoom(*this, true),
      orbitOnFit(*this, true),
      orbitOnSelect(*this, true),
      orbitOnRMB(*this, true),
      bBoxesColor(*this, Vector3T<float>(0.0f, 0.0f, 1.0f)),
      hoverHighlight(*this, false),
      tooltip(*this, false),
      pickMenuScrollTime(*this, 1.0),
      typeName(*this, true),
      fieldName(*this, Kest::DataClass::FieldName),
      labelMarginX(*this, 2),
      labelMarginY(*this, 2),
      labelIconSize(*this, style()->pixelMetric(QStyle::PM_ListViewIconSize)),
      labelBorder(*this, 1),
      minBoxSize(*this, 1.0),
      xmlExporter_(exporter),
      xmlImporter_(importer),
      scaleToPixel_((2.0 / std::max(height(), 1)) / matProj.get()(1, 1)),
      kestGUIMap_(*this) {
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::WheelFocus);
    // Slot 0 of the auxiliary drawers and its connection list exist from here on: onRelease()
    // reads slot 0 without a check and removes only the slots above it.
    glAuxScenes_.emplace_back();
    glAuxSceneConnections_.emplace_back();
}

// The GL release comes first, while the members it works on still exist. The connections go next
// because their lambdas hold this view; the last loop finds nothing where onRelease() has already
// emptied the map.
View3d::~View3d() {
    releaseGL();
    objIconDBConnection_.disconnect();
    focusConnection_.disconnect();
    focusUpdateConnection_.disconnect();
    for (auto& [handler, connection] : glInputHandlerConnections_) connection.disconnect();
}

void View3d::setVisible(bool visible) { QWidget::setVisible(visible); }

// Packs the view's draw modes into the bits the GL renderer uses. Bits 0 to 5 stay, bits 7 to 9
// move down by one, and bit 6 and those above 9 are dropped: 0x80 becomes 0x40, while 0x40 alone
// gives 0. The result is at most 0x1FF.
unsigned View3d::getGLDrawMode(DrawModes modes) {
    const unsigned m = modes;
    return (m & 0x3Fu) | ((m >> 1) & 0x1C0u);
}

// When the database signals its deletion, the same method runs again with an empty reference, so
// that the connection and the reference go together.
void View3d::setObjIconDB(const RefT<Ko::Kest::GUI::ObjectIconDB>& db) {
    objIconDBConnection_.disconnect();
    refObjIconDB_ = db;
    if (db) objIconDBConnection_ = db->sigDelete.connect([this](const SigVoidData&) { setObjIconDB({}); });
}

void View3d::setInputManager(const RefT<InputManager>& manager) {
    focusConnection_.disconnect();
    inputManager_ = manager;
    if (!manager) return;
    focusConnection_ = manager->sigFocus.connect([this](const SigVoidData&) { onInputManagerSigFocus(); });
    // The signal tells only of later changes, so a focus the manager already has is taken over by
    // hand.
    onInputManagerSigFocus();
}

// Follows the handler that has the focus now. The old connection is cut first, or a handler that
// lost the focus would go on repainting this view. The repaint comes before the early return, so
// it also happens when no handler has the focus.
void View3d::onInputManagerSigFocus() {
    focusUpdateConnection_.disconnect();
    repaint();
    if (!inputManager_) return;
    if (const RefT<InputHandler> focus(inputManager_->getFocus()); focus)
        focusUpdateConnection_ = focus->sigUpdate.connect([this](const SigVoidData&) { repaint(); });
}

// The new name shows at the next pointer move, when onMouseMove() looks the field up; an empty
// name gives no tooltip.
void View3d::setFieldTooltip(const std::string& name) {
    if (name != fieldTooltip_) fieldTooltip_ = name;
}

void View3d::onInit() {
    Ko::GL::GUI::View3d::onInit();
    QOpenGLContext* const ctx = context();
    QOpenGLContext* const share = ctx->shareContext();
    // Without a shared context the view's own context takes that role, so the second argument is
    // not null.
    glRenderContext_.init(ctx, share ? share : ctx);
    grid_ = RefT<GL::Grid>(new GL::Grid(kestGLMap_));
    // This GL reference is paired with the decGLRef() in onRelease().
    grid_->incGLRef();
    grid_->setD(dGrid.get());
    glRenderContext_.setBBoxesColor(bBoxesColor.get());

    using ReplaceData = PropVectorT<PtrT<Kest::DataClass>>::SigReplaceData;
    // Presents the existing scene as one insertion: nothing removed at index 0 and scene.size()
    // entries added, so 5 objects arrive as (0, 0, nullptr, 5). Objects set before the GL context
    // existed thus take the same path as later changes.
    onSceneSigReplace(ReplaceData(0, 0, nullptr, scene.size()));
    auto& c = initConnections_;
    c.push_back(scene.sigReplace.connect([this](const ReplaceData& d) { onSceneSigReplace(d); }));
    onAuxSceneSigReplace(ReplaceData(0, 0, nullptr, auxScene.size()));
    c.push_back(auxScene.sigReplace.connect([this](const ReplaceData& d) { onAuxSceneSigReplace(d); }));

    // Angle, near and far plane all enter the projection matrix, so these three rebuild it instead
    // of only repainting.
    const auto fovHandler = [this](const SigVoidData&) { updateProjMat(width(), height()); };
    c.push_back(fov.sigSet.connect(fovHandler));
    c.push_back(dNear.sigSet.connect(fovHandler));
    c.push_back(dFar.sigSet.connect(fovHandler));
    const auto repaintHandler = [this](const SigVoidData&) { repaint(); };
    c.push_back(drawModes.sigSet.connect(repaintHandler));
    c.push_back(shadow.sigSet.connect(repaintHandler));
    c.push_back(transparency.sigSet.connect(repaintHandler));
    c.push_back(gripSize.sigSet.connect(repaintHandler));
    c.push_back(lenAxis.sigSet.connect(repaintHandler));
    c.push_back(dPolarGrid.sigSet.connect(repaintHandler));
    c.push_back(matHL1.sigSet.connect(repaintHandler));
    c.push_back(matHL2.sigSet.connect(repaintHandler));
    // The grid drawer has to be told the new spacing before the repaint, or the frame would show
    // the old one.
    c.push_back(dGrid.sigSet.connect([this](const SigVoidData&) {
        grid_->setD(dGrid.get());
        repaint();
    }));
    c.push_back(bBoxesColor.sigSet.connect([this](const SigVoidData&) {
        glRenderContext_.setBBoxesColor(bBoxesColor.get());
        repaint();
    }));
    c.push_back(hoverHighlight.sigSet.connect([this](const SigVoidData&) { onHoverHighlightSigSet(); }));
    c.push_back(tooltip.sigSet.connect([this](const SigVoidData&) { onTooltipSigSet(); }));
}

// Takes the GL side down in the reverse sense of onInit(). Signals are cut first, so that no
// property change can call back into a half-released view; the base class goes last, after the
// resources of this class.
void View3d::onRelease() {
    for (Signal::Connection& c : initConnections_) c.disconnect();
    initConnections_.clear();
    for (auto& [handler, connection] : glInputHandlerConnections_) connection.disconnect();
    glInputHandlerConnections_.clear();
    // The loop runs over a local copy, so a change to the member set during releaseGL() cannot
    // upset the iteration. A moved-from set has no defined content, hence the clear().
    const std::set<InputHandler*> handlers = std::move(glInputHandlers_);
    glInputHandlers_.clear();
    for (InputHandler* handler : handlers) handler->releaseGL(*this);

    using ReplaceData = PropVectorT<PtrT<Kest::DataClass>>::SigReplaceData;
    // The counterpart of the first call in onInit(): all entries removed, none added. It is
    // skipped when both lists hold nothing.
    if (!glScene_.empty() || !guiScene_.empty()) onSceneSigReplace(ReplaceData(0, scene.size(), nullptr, 0));
    ++glAuxSceneEpoch_;
    // Extra slots go from the back, each with its connections cut before its drawers lose their GL
    // reference. Slot 0 stays and is emptied below through the same handler that filled it.
    while (glAuxScenes_.size() > 1) {
        for (Signal::Connection& c : glAuxSceneConnections_.back()) c.disconnect();
        for (const RefT<GL::DataClass>& drawer : glAuxScenes_.back())
            if (drawer) drawer->decGLRef();
        glAuxScenes_.pop_back();
        glAuxSceneConnections_.pop_back();
    }
    if (!glAuxScenes_[0].empty()) onAuxSceneSigReplace(ReplaceData(0, auxScene.size(), nullptr, 0));
    if (grid_) {
        grid_->decGLRef();
        grid_ = RefT<GL::Grid>();
    }
    glRenderContext_.release();
    kestGLMap_.release();
    Ko::GL::GUI::View3d::onRelease();
}

void View3d::onResize(int w, int h) {
    Ko::GL::GUI::View3d::onResize(w, h);
    updateProjMat(w, h);
}

// The near window reaches from -t to t in height and from -r to r in width. With a 30 degree angle
// and a near plane of 0.1, t is 0.0536 and m(1, 1) is 1.866. makeViewFrust() repeats this formula;
// change both together, or picking no longer matches the image.
void View3d::updateProjMat(int w, int h) {
    const float n = dNear.get();
    const float f = dFar.get();
    const float a = static_cast<float>(w) / static_cast<float>(std::max(h, 1));
    const float t = 2.0f * n * std::tan(fov.get().value * static_cast<float>(DegToRad) / 2.0f);
    const float r = t * a;
    Matrix4x4T<double> m(n / r, 0, 0, 0,                                 //
                         0, n / t, 0, 0,                                 //
                         0, 0, -(f + n) / (f - n), -2 * f * n / (f - n), //
                         0, 0, -1, 0);
    matProj.set(m);
    // The length that one pixel covers at distance 1 from the camera: the clip range of 2 spread
    // over the height, divided by the projection's scale. For 1000 pixels and m(1, 1) = 1.866 it
    // is about 0.00107, so a 7 pixel grip gets 0.0075.
    scaleToPixel_ = (2.0 / std::max(height(), 1)) / m(1, 1);
}

// Turns the grid to face the viewer unless its normal is locked. Each s[i] is the absolute cosine
// between the viewing axis and a grid axis, since the rows of an inverse rotation are the axes
// themselves; the largest one wins.
void View3d::updateGridAxis() {
    if (!grid_ || lockGridNormal.get()) return;
    const Matrix4x4T<double>& view = matView.get();
    const Matrix4x4T<double> inv = grid_->getOrig().invertTR();
    double s[3];
    for (unsigned i = 0; i < 3; ++i)
        s[i] = std::abs(view(2, 0) * inv(i, 0) + view(2, 1) * inv(i, 1) + view(2, 2) * inv(i, 2));
    // X needs a strict lead. A tie of X and Y goes to Y, and a tie for the lead with Z goes to Z:
    // (0.6, 0.6, 0.5) gives Y, (0.7, 0.1, 0.7) gives Z.
    const AxisId axis = s[0] > s[1] && s[0] > s[2] ? AxisX : (s[1] >= s[0] && s[1] > s[2] ? AxisY : AxisZ);
    if (axis != grid_->getNormal()) grid_->setNormal(axis);
}

// The head light shines where the camera looks, along its negative z axis: the third column of the
// camera matrix, negated. Any mode other than Sun and Head leaves the direction at zero.
Ko::GL::DirectionalLight View3d::makeGLLight() const {
    Vector3T<float> dir(0.0f, 0.0f, 0.0f);
    if (lightMode.get() == Sun) {
        dir = dirLight.get();
    } else if (lightMode.get() == Head) {
        const Matrix4x4T<double>& cam = matCam.get();
        dir = Vector3T<float>(static_cast<float>(-cam(0, 2)), static_cast<float>(-cam(1, 2)),
                              static_cast<float>(-cam(2, 2)));
    }
    return Ko::GL::DirectionalLight(dir, colorAmbientLight.get(), colorDiffuseLight.get(), colorSpecularLight.get());
}

void View3d::onRender() {
    // The GL state goes back to its defaults also when a drawer throws; the
    // exception then goes on to the base view's guard.
    GL::ResetGLState resetGL;

    // Hover highlights are drawn during any mouse drag or while the option is on; otherwise their
    // mode mask below is 0.
    const bool hl = getMouseButtons() != Qt::NoButton || hoverHighlight.get();
    const Matrix4x4T<double> m = matProj.get() * matView.get();
    // The grid has to be turned before it joins the drawers, so that this frame already shows the
    // right plane.
    updateGridAxis();
    unsigned d = getGLDrawMode(drawModes.get());
    std::vector<RefT<GL::DataClass>> aux;
    for (const auto& slot : glAuxScenes_) aux.insert(aux.end(), slot.begin(), slot.end());
    if (grid_ && grid_->getType() != GL::Grid::TypeNone) {
        aux.emplace_back(grid_);
        // 512 is the first bit above the range of getGLDrawMode(), so it cannot clash with a
        // converted mode.
        d |= 512u;
    }
    const unsigned e = hl ? getGLDrawMode(DrawModes(drawModesHL1.get() | drawModes.get())) : 0u;
    const unsigned f = getGLDrawMode(DrawModes(drawModesHL2.get() | drawModes.get()));
    const double axes = lenAxis.get() * scaleToPixel_;
    const double grip = gripSize.get() * scaleToPixel_;
    GL::render(glRenderContext_, glScene_, aux, getDefaultFBO(), static_cast<unsigned>(width()),
               static_cast<unsigned>(height()), d, e, f, matCam.get(), m, makeGLLight(),
               shadow.get() && lightMode.get() == Sun, transparency.get(), axes, grip, thicknessHL.get(),
               colorHL1.get(), colorHL2.get(), Matrix4x4T<double>(), matHL2.get());
    glRenderContext_.initHUDRender(matCam.get(), m, Matrix4x4T<double>(), axes, grip, GL::HLModeNone, colorHL2.get());
    if (inputManager_) {
        if (const RefT<InputHandler> drew(inputManager_->drawHUD(*this, glRenderContext_)); drew) {
            InputHandler* const handler = drew.get();
            // Only the first frame in which a handler draws connects to its deletion; later frames
            // find it in the set.
            if (glInputHandlers_.insert(handler).second) {
                glInputHandlerConnections_[handler] = handler->sigDelete.connect(
                    [this, handler](const SigVoidData&) { onInputReleaseGLSigDelete(handler); });
            }
        }
    }
    kestGLMap_.release();
}

// Null entries in the drawer lists do not count as content. A visible grid does, and so does an
// input manager, as it may draw a HUD over an empty scene.
bool View3d::isSceneEmpty() const {
    const auto none = [](const std::vector<RefT<GL::DataClass>>& drawers) {
        return std::none_of(drawers.begin(), drawers.end(), [](const RefT<GL::DataClass>& d) { return bool(d); });
    };
    return none(glScene_) && std::all_of(glAuxScenes_.begin(), glAuxScenes_.end(), none) &&
           !(grid_ && grid_->getType() != GL::Grid::TypeNone) && !inputManager_;
}

// The handler serves only as a key here and is not dereferenced, since it is being deleted. Taking
// it out of both containers keeps onRelease() from calling it later.
void View3d::onInputReleaseGLSigDelete(InputHandler* handler) {
    std::cerr << "DEBUG: \nKo::Tesu::Kest::GUI::View3d::onInputReleaseGLSigDelete():\n"
                 "  An input handler is deleted\n  before its GL resources could be released.\n";
    if (auto it = glInputHandlerConnections_.find(handler); it != glInputHandlerConnections_.end()) {
        it->second.disconnect();
        glInputHandlerConnections_.erase(it);
    }
    glInputHandlers_.erase(handler);
}

void View3d::onPaint(QPainter& painter) {
    paintScene(painter);
    Ko::GL::GUI::View3d::onPaint(painter);
}

// Paints all mirrors plainly, then the selection highlights, then the hover highlights, so that
// the later passes lie on top. The pen the painter came with is restored before the HUD, which
// therefore does not inherit the width of 2.
void View3d::paintScene(QPainter& painter) {
    const QPen kept = painter.pen();
    const Matrix4x4T<float> m(matProj.get() * matView.get());
    Context ctx(*this, painter, m);
    QPen pen(kept);
    pen.setWidth(2);
    painter.setPen(pen);
    for (const RefT<DataClass>& mirror : guiScene_)
        if (mirror) mirror->paint(ctx);
    ctx.setHLMode(GL::HLModeSel, Matrix4x4T<float>(matHL2.get()));
    for (const RefT<DataClass>& mirror : guiScene_)
        if (mirror) mirror->paintHL(ctx);
    ctx.setHLMode(GL::HLModeHover, Matrix4x4T<float>(matHL1.get()));
    for (const RefT<DataClass>& mirror : guiScene_)
        if (mirror) mirror->paintHL(ctx);
    painter.setPen(kept);
    if (inputManager_) inputManager_->paintHUD(*this, ctx);
}

void View3d::onHoverHighlightSigSet() {
    if (!hoverHighlight.get()) {
        clearHL();
        repaint();
    }
    repaint();
}

void View3d::onTooltipSigSet() {
    // onMouseMove() leaves the tooltip alone while the option is off, so the last text has to be
    // removed here.
    if (!tooltip.get()) setToolTip(QString());
    repaint();
}

} // namespace Ko::Tesu::Kest::GUI

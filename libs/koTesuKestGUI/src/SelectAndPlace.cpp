// The select-and-place tool: properties, keys and its GL geometry.
#include <koTesuKestGUI/SelectAndPlace.h>

#include <koTesuKestGUI/View3d.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/Numeric.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QOpenGLContext>

#include <cmath>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

const char* const _SelectAndPlaceTouchPoint = "[Ko::Tesu::Kest::GUI::SelectAndPlaceTouchPoint]Touch Point";

namespace {

// The unit square and the unit circle (5° steps) with a radius line back to
// its centre, both in the XY plane; the HUD pass scales and turns them.
std::vector<Vector3T<float>> unitSquare() { return {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}}; }

std::vector<Vector3T<float>> unitRing() {
    std::vector<Vector3T<float>> points;
    points.reserve(74);
    for (int i = 0; i <= 72; ++i) {
        const double a = 5.0 * i * Ko::DegToRad;
        points.emplace_back(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0F);
    }
    points.emplace_back(0.0F, 0.0F, 0.0F);
    return points;
}

} // namespace

SelectAndPlace::SelectAndPlace()
    : place(*this, true),
      rotate(*this, true),
      match(*this, false),
      matchMutual(*this, false),
      alignGrid(*this, false),
      orient(*this, false),
      iRefCSDrag(*this, 0),
      nRefCSDrag(*this, 0),
      frameMode(*this, Frames) {
    touchPoint.name.set(getLocText(_SelectAndPlaceTouchPoint));
    pickMenuScroll.setInterval(50);
    footprintGeom.setVertices(unitSquare(), {});
    ringGeom.setVertices(unitRing(), {});
    nRefCSDragCanSet =
        nRefCSDrag.sigCanSet.connect([this](const PropT<int>::SigCanSetData& data) { onNRefCSDragSigCanSet(data); });
}

SelectAndPlace::~SelectAndPlace() { nRefCSDragCanSet.disconnect(); }

void SelectAndPlace::releaseGL(View3d& view3d) {
    QOpenGLContext* ctx = view3d.context();
    if (!ctx) return;
    QOpenGLContext* share = ctx->shareContext() ? ctx->shareContext() : ctx;
    footprintGeom.release(ctx, share);
    ringGeom.release(ctx, share);
}

void SelectAndPlace::onNRefCSDragSigCanSet(const PropT<int>::SigCanSetData&) {
    if (!refCSLock) throw ErrorPropLocked(nRefCSDrag);
}

bool SelectAndPlace::onKeyPress(View3d& view3d, QKeyEvent& e) {
    const int key = e.key();
    const int n = nRefCSDrag.get();
    switch (key) {
        case Qt::Key_M: match.set(!match.get()); return true;
        case Qt::Key_F: alignGrid.set(!alignGrid.get()); return true;
        case Qt::Key_O: orient.set(!orient.get()); return true;
        case Qt::Key_P: place.set(!place.get()); return true;
        case Qt::Key_R: rotate.set(!rotate.get()); return true;
        case Qt::Key_Space:
            if (n > 0) {
                const int step = (e.modifiers() & Qt::ShiftModifier) ? -1 : 1;
                iRefCSDrag.set((iRefCSDrag.get() + step + n) % n);
            }
            return true;
        case Qt::Key_Escape: cancel(view3d); return true;
        default: break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const int d = key - Qt::Key_0;
        // Two digits typed one after the other make one number while it
        // names an existing grab frame.
        const long joined = 10L * iRefCSDrag.get() + d;
        const int v = joined < n ? static_cast<int>(joined) : d;
        if (v < n) iRefCSDrag.set(v);
        return true;
    }
    return false;
}

void SelectAndPlace::cancel(View3d& view3d) {
    placeMat = baseMat;
    view3d.matHL2.set(Matrix4x4T<double>());
    state = 0;
    sigUpdate.emit(SigVoidData());
}

} // namespace Ko::Tesu::Kest::GUI

// The GUI-side mirrors of the 3-D editor view, their registry and the
// contexts of one 2-D paint pass and one pixel pick.
//
// Besides its GL drawers the view keeps a lighter mirror of some model
// objects (bodies and tracks, frames, buffers, projects) for what is painted
// with a QPainter over the rendered image and picked in widget pixels. The
// class map makes a mirror on first request, one per model object and view,
// and only watches it: owning references are held by the view's scene list
// and by parent mirrors. A mirror emits sigUpdate whenever what it paints or
// picks by changes; the view repaints on it. GUI thread only.
#pragma once

#include <koMath3d/BSphere.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKestGL/DataClass.h>
#include <koUtil/Class.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <QtGui/QColor>
#include <QtGui/QPen>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QPainter;

namespace Ko::Tesu::Kest {
class DataClass;
class Class;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GUI {

class View3d;
class ClassMap;
class Context;
namespace Pick {
class Context;
}

/// Base of every mirror: the view and map it belongs to and a weak pointer
/// to the mirrored model object, which reads null once that object is gone.
class DataClass : public Ko::Class {
public:
    ~DataClass() override;

    /// Sets or clears the mirror's bit of `mode`; with `recursive` also on
    /// its child mirrors.
    virtual void setHighlight(GL::HLMode mode, bool on, bool recursive) = 0;
    /// Paints in the normal pass; nothing here.
    virtual void paint(Context& ctx);
    /// Paints in the highlight pass of ctx's mode; nothing here.
    virtual void paintHL(Context& ctx);
    /// Appends this mirror to `hits` when the widget pixel (x, y) hits it
    /// (through ctx, so that no mirror is reported twice).
    virtual void pick(int x, int y, Pick::Context& ctx, std::vector<RefT<DataClass>>& hits) const = 0;
    /// The part that counts for zooming by three inclusion flags (everything
    /// drawn, the selected, the hovered); invalid when nothing counts.
    virtual BSphereT<double> getBSphere(Context& ctx, bool all, bool sel, bool hover) = 0;

    const PtrT<Kest::DataClass>& get() const noexcept { return object_; }
    ClassMap& getMap() noexcept { return map_; }
    View3d& getView() noexcept { return view_; }

    SignalT<SigVoidData> sigUpdate;

protected:
    DataClass(View3d& view, ClassMap& map, Kest::DataClass& object);

private:
    View3d& view_;
    ClassMap& map_;
    PtrT<Kest::DataClass> object_;
};

/// Base of the mirrors of the model's Class objects.
class Class : public DataClass {
public:
    ~Class() override;
    PtrT<Kest::Class> get() const;

protected:
    Class(View3d& view, ClassMap& map, Kest::Class& object);
};

/// The mirror registry of one view. Only bodies (class ids 3 and 45),
/// buffers (5), frames (17) and projects (35) get mirrors; every other class
/// gets none and is drawn by its GL drawer alone. An entry lives from the
/// first get until the model object or the mirror is deleted.
class ClassMap {
public:
    explicit ClassMap(View3d& view);
    ClassMap(const ClassMap&) = delete;
    ClassMap& operator=(const ClassMap&) = delete;
    /// Disconnects and frees every entry; destroys no mirror.
    ~ClassMap();

    /// The mirror of `object`, made when there is none; null for a null
    /// object, a class without mirror or a mirror that cannot be made.
    RefT<DataClass> get(const RefT<Kest::DataClass>& object);
    /// The existing mirror or null; never makes one.
    RefT<DataClass> find(const RefT<Kest::DataClass>& object) const;
    /// How many model objects have an entry.
    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        PtrT<DataClass> mirror;
        Signal::Connection objectDeleteConnection;
        Signal::Connection mirrorDeleteConnection;
    };

    /// The mirror class of the object's class id; null while that mirror
    /// class is not built.
    RefT<DataClass> make(Kest::DataClass& object);
    void onKestDataClassSigDelete(const void* key);

    View3d& view_;
    /// Keyed by the model object's address, which stays the same while the
    /// object dies (its weak pointer reads null by then).
    std::map<const void*, Entry> entries_;
};

/// State of one 2-D paint pass (or one bounding-sphere query) of a view.
class Context {
public:
    /// Bits of drawFlags: the view's drawModes bits that 2-D painting needs.
    enum DrawFlags : std::uint32_t {
        drawCSEmptyBodies = 1u << 0, //!< drawModes 8
        drawCSBodies = 1u << 1,      //!< drawModes 16
        drawJoints = 1u << 2,        //!< drawModes 4
        drawBuffers = 1u << 3,       //!< drawModes 64
        drawSensors = 1u << 4,       //!< drawModes 128
        drawFrames = 1u << 5,        //!< drawModes 256
        drawBodyIcons = 1u << 6,     //!< drawModes 1024
    };

    /// `viewProjMat` is not copied: it must outlive the context.
    Context(View3d& view, QPainter& painter, const Matrix4x4T<float>& viewProjMat);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void setHLMode(GL::HLMode mode, const Matrix4x4T<float>& modelMat);
    GL::HLMode getHLMode() const noexcept { return hlMode_; }
    const Matrix4x4T<float>& getModelMat() const noexcept { return modelMat_; }
    bool isHighlight() const noexcept { return highlight; }
    /// Colour i (0 to 2) of the current highlight mode; defined inside a
    /// highlight pass only.
    QColor getHLQColor(int i) const;

    View3d& view;
    QPainter& painter;
    const Matrix4x4T<float>& viewProjMat;
    Matrix4x4T<float> viewportMat; //!< normalised device coordinates to widget pixels
    Matrix4x4T<float> screenMat;   //!< world to widget pixels
    std::uint32_t drawFlags = 0;
    QPen pen;     //!< width 2 over an active painter
    QPen penWide; //!< width 10, round caps, over an active painter
    bool highlight = false;

private:
    int hlColors_[2][3][4] = {};
    GL::HLMode hlMode_ = GL::HLModeNone;
    Matrix4x4T<float> modelMat_;
};

namespace Pick {

/// State of one pixel pick of a view.
class Context {
public:
    enum Flags : std::uint32_t {
        pickBuffers = 1u << 0, //!< buffer labels in the unhighlighted pass
        pickBodies = 1u << 1,  //!< icon squares of snap bodies
    };

    Context(const View3d& view, bool pickBuffers, bool pickBodies);
    /// The flags from the view's drawModes (buffers 64, snap icons 1024).
    explicit Context(const View3d& view);

    /// Enters `mirror` into the picked set; true when it was not there, so
    /// that the caller appends it to its hits.
    bool addPicked(const RefT<DataClass>& mirror) { return picked.insert(mirror).second; }

    const View3d& view;
    Matrix4x4T<float> viewProjMat;
    Matrix4x4T<float> viewportMat;
    Matrix4x4T<float> screenMat;
    std::uint32_t flags = 0;
    GL::HLMode hlMode = GL::HLModeNone; //!< the pass, set by the caller
    std::set<RefT<DataClass>> picked;
};

} // namespace Pick

/// The pixel mapping of a w × h widget: x −1…1 to 0…w, y −1…1 to h…0.
Matrix4x4T<float> makeViewportMat(int w, int h);

} // namespace Ko::Tesu::Kest::GUI

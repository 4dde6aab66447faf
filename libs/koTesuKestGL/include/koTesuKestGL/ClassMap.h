// Ko::Tesu::Kest::GL::ClassMap: the drawer registry of one view.
//
// It makes the drawer of a model object on demand, exactly one per object,
// and hands out the same drawer for as long as both live. Drawers are chosen
// by factories that other libraries register for a model class and its
// subclasses (the last registered that fits wins), else by the built-in
// table of class ids:
//
//     3 Body            -> GL::Body        4 BodyProto    -> GL::BodyProto
//     17 Frame          -> GL::Frame       18 GState      -> GL::GState
//     20 JointAttach    -> GL::Joint       21 JointFix    -> GL::Joint
//     22 JointPrismatic -> GL::JointPrismatic
//     23 JointRevolute  -> GL::JointAxis   24 JointTrack  -> GL::JointTrack
//     25 Material       -> GL::Material    26 Object      -> GL::Object
//     35 Project        -> GL::Project     38 SensorTrack -> GL::SensorTrack
//     44 Texture        -> GL::Texture     45 Track       -> GL::Track
//     54 LibEntry       -> GL::LibEntry
//
// No other class (a library, another sensor) gets a drawer of its own.
//
// The registry owns no drawer through its map; it keeps the drawers that
// made OpenGL objects in a release set until release() finds them without
// GL users. Its owner drops its GL uses and calls release() with the GL
// context current before destroying the registry, whose destructor frees no
// OpenGL object.
#pragma once

#include <koTesuKestGL/DataClass.h>

#include <functional>
#include <memory>

namespace Ko::Kest {
struct ClassInfo;
}

namespace Ko::Tesu::Kest::GL {

class ClassMap {
public:
    using Factory = std::function<RefT<DataClass>(ClassMap&, Kest::DataClass&)>;

    ClassMap();
    ClassMap(const ClassMap&) = delete;
    ClassMap& operator=(const ClassMap&) = delete;
    /// Drops the release set first (which may destroy drawers), then the
    /// map, then the factories; calls no drawer's release.
    ~ClassMap();

    /// The drawer of `model`, made on demand; empty for an empty model, for
    /// a class without drawer, and while the drawer of `model` is being
    /// built (a drawer constructor asking for its own object).
    RefT<DataClass> get(const RefT<Kest::DataClass>& model);
    /// The drawer of `model` when there is one; never makes one.
    RefT<DataClass> find(const RefT<Kest::DataClass>& model) const;

    /// Registers a factory for the model class `info` and its subclasses:
    /// behind the last factory of a base class of `info`, else at the end.
    /// False (the factory dropped) when `info` has one already.
    bool registerDataClass(const Ko::Kest::ClassInfo& info, Factory factory);
    /// Removes the factory of `info`; false when there is none. Drawers made
    /// by it stay.
    bool unregisterDataClass(const Ko::Kest::ClassInfo& info);

    /// Releases the drawers of the release set without GL users and drops
    /// them from the set (which may destroy them); returns how many drawers
    /// the set keeps. Needs the drawers' GL context current.
    unsigned long long release();

protected:
    friend class DataClass;
    /// Keeps the drawer in the release set (once).
    void regRelease(DataClass& drawer);

private:
    struct Impl;

    RefT<DataClass> make(const RefT<Kest::DataClass>& model);
    /// The model object or its drawer died: the entry goes.
    void onDelete(const void* key);

    std::unique_ptr<Impl> impl_;
};

} // namespace Ko::Tesu::Kest::GL

// Writing selectors. With a context object, an object is named through
// what holds it: the context itself is "this", a scene object a child step
// of its parent's selector, a body, controller or sensor a step of its scene
// object's, a joint one of its first body's; each step is keyed by the
// object's id, else its name, and how many enabled elements of its class
// before it in that list share the key. What has no such holder, and every
// object without a context, is named from the project's list. A cycle of a
// hand-edited file ends the chain.
#include <koTesuKest/automation/Selector.h>

#include "ModelWalk.h"

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/String.h>

#include <optional>

namespace Ko::Tesu::Kest {

namespace {

using detail::Kind;
using detail::linkOf;
using detail::listOf;
using detail::valueAt;
using detail::WalkGuard;

using IsElem = bool (*)(const Ko::Class*);

template <class T>
bool isA(const Ko::Class* obj) {
    return dynamic_cast<const T*>(obj) != nullptr;
}

int keyKind(const Class& x) {
    if (!x.id.get().empty()) return 1;
    if (!x.name.get().empty()) return 2;
    return 0;
}

bool isDisabled(const Ko::Class* obj) {
    const auto* o = dynamic_cast<const Ko::Kest::Object*>(obj);
    if (!o) return false;
    const PtrT<Ko::Kest::FieldBool> f = o->findField<Ko::Kest::FieldBool>(DataClass::FieldDisable);
    return f && f->get();
}

/// The position of `x` among the elements of `list` that are of the step's
/// class, enabled, and share x's identifying text under `kind`.
std::optional<std::uint64_t> indexIn(const Ko::Kest::MField& list, const Class& x, int kind, IsElem isElem) {
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < list.getNum(); ++i) {
        const Ko::Class* e = valueAt(list, i);
        if (!e || !isElem(e) || isDisabled(e)) continue;
        if (e == &x) return n;
        const auto* c = dynamic_cast<const Class*>(e);
        if (kind == 0 || (kind == 1 && c && c->id.get() == x.id.get()) ||
            (kind == 2 && c && c->name.get() == x.name.get()))
            ++n;
    }
    return std::nullopt;
}

std::string key(const Class& x, int kind, std::uint64_t n) {
    switch (kind) {
        case 1: return "id: " + quoteStr(x.id.get().data(), x.id.get().size(), '"') + ", " + uint64ToStr(n);
        case 2: return quoteStr(x.name.get().data(), x.name.get().size(), '"') + ", " + uint64ToStr(n);
        default: return uint64ToStr(n);
    }
}

/// Where an absolute step was counted, for the list-reporting form.
struct Report {
    RefT<Ko::Kest::MFieldRefs>* list = nullptr;
    std::uint64_t* index = nullptr;
};

std::string absolute(const Class& x, const char* word, const char* listName, int kind, IsElem isElem,
                     const Report& report) {
    const auto* project = linkOf<Ko::Kest::Object>(x, DataClass::FieldProject);
    if (!project) return std::string();
    const PtrT<Ko::Kest::MFieldRefs> list = project->findField<Ko::Kest::MFieldRefs>(listName);
    if (!list) return std::string();
    const std::optional<std::uint64_t> n = indexIn(*list, x, kind, isElem);
    if (report.index) *report.index = n ? *n : Ko::Kest::NoIndex;
    if (!n) return std::string();
    if (report.list) *report.list = RefT<Ko::Kest::MFieldRefs>(list);
    return word + key(x, kind, *n) + "]";
}

/// `owner`'s selector followed by a relative step in its list, or empty.
std::string relative(const std::string& ownerSel, const Ko::Kest::Object& owner, const char* listName, const char* step,
                     const Class& x, IsElem isElem) {
    if (ownerSel.empty()) return std::string();
    const Ko::Kest::MField* list = listOf(owner, listName);
    if (!list) return std::string();
    const int kind = keyKind(x);
    const std::optional<std::uint64_t> n = indexIn(*list, x, kind, isElem);
    if (!n) return std::string();
    return ownerSel + step + key(x, kind, *n) + "]";
}

class Selector {
public:
    Selector(const Ko::Tesu::Kest::Object* context, Report report) : context_(context), report_(report) {}

    std::string of(const Class& x) {
        switch (detail::kindOf(x.getClassId())) {
            case Kind::Object: return object(static_cast<const Ko::Tesu::Kest::Object&>(x));
            case Kind::Body: return body(x);
            case Kind::Ctrl:
                return owned(x, Object::FieldActions, ".ctrls[", "ctrl[", Project::FieldActions, &isA<Ctrl>);
            case Kind::Sensor:
                return owned(x, Object::FieldSensors, ".sensors[", "sensor[", Project::FieldSensors, &isA<Sensor>);
            case Kind::Joint: return joint(x);
            case Kind::Buffer: return buffer(x);
            case Kind::Operation:
                return absolute(x, "operation[", Project::FieldOperations, context_ ? keyKind(x) : 0, &isA<Operation>,
                                report_);
            case Kind::PortDrv:
                return absolute(x, "portdrv[", Project::FieldPortDrvs, context_ ? keyKind(x) : 0, &isA<PortDrv>,
                                report_);
            case Kind::InPort:
            case Kind::OutPort:
            case Kind::State: return state(x);
            default: return std::string();
        }
    }

private:
    std::string object(const Ko::Tesu::Kest::Object& x) {
        if (context_ && &x == context_) return "this";
        if (context_) {
            const auto* parent = dynamic_cast<const Ko::Tesu::Kest::Object*>(x.parent.get().getClass());
            if (parent && guard_.enter(&x)) {
                const std::string sel = object(*parent);
                guard_.leave();
                std::string rel = relative(sel, *parent, Object::FieldChildren, ".children[", x, &isA<Object>);
                if (!rel.empty()) return rel;
            }
        }
        return absolute(x, "object[", Project::FieldObjects, 0, &isA<Object>, report_);
    }

    /// Bodies, controllers and sensors: relative to the scene object in
    /// "object", else absolute.
    std::string owned(const Class& x, const char* ownerList, const char* step, const char* word,
                      const char* projectList, IsElem isElem) {
        if (context_) {
            if (const auto* owner = linkOf<Ko::Tesu::Kest::Object>(x, Body::FieldObject)) {
                std::string rel = relative(object(*owner), *owner, ownerList, step, x, isElem);
                if (!rel.empty()) return rel;
            }
        }
        return absolute(x, word, projectList, 0, isElem, report_);
    }

    std::string body(const Class& x) {
        return owned(x, Object::FieldBodies, ".bodies[", "body[", Project::FieldBodies, &isA<Body>);
    }

    std::string joint(const Class& x) {
        if (context_) {
            if (const auto* b = linkOf<Body>(x, Joint::FieldBody1)) {
                std::string rel = relative(body(*b), *b, Body::FieldJoints, ".joints[", x, &isA<Joint>);
                if (!rel.empty()) return rel;
            }
        }
        return absolute(x, "joint[", Project::FieldJoints, 0, &isA<Joint>, report_);
    }

    std::string buffer(const Class& x) {
        if (context_) {
            const Body* b = linkOf<Body>(x, Buffer::FieldResource);
            if (!b) {
                if (const auto* frame = linkOf<Frame>(x, Buffer::FieldResource))
                    b = linkOf<Body>(*frame, Frame::FieldRefCS);
            }
            if (b) {
                std::string rel = relative(body(*b), *b, Body::FieldBuffers, ".buffers[", x, &isA<Buffer>);
                if (!rel.empty()) return rel;
            }
        }
        return absolute(x, "buffer[", Project::FieldBuffers, 0, &isA<Buffer>, report_);
    }

    std::string state(const Class& x) {
        const auto* parent = linkOf<Class>(x, "parent");
        if (!parent || !guard_.enter(&x)) return std::string();
        // The owner is named without reporting: the report belongs to the
        // object's own absolute step, which a state has none of.
        Selector owner(context_, Report());
        owner.guard_ = guard_;
        const std::string sel = owner.of(*parent);
        guard_.leave();
        if (sel.empty()) return sel;
        return sel + "." + makeActionScriptStateId(x.name.get());
    }

    const Ko::Tesu::Kest::Object* context_;
    Report report_;
    WalkGuard guard_;
};

} // namespace

std::string makeActionScriptSelector(const Class& object, const RefT<Ko::Tesu::Kest::Object>& context) {
    return Selector(context.get(), Report()).of(object);
}

std::string makeActionScriptSelector(const Class& object, RefT<Ko::Kest::MFieldRefs>& list, std::uint64_t& index) {
    return Selector(nullptr, Report{&list, &index}).of(object);
}

std::string makeActionScriptSelector(const Class& object, const std::string& state,
                                     const RefT<Ko::Tesu::Kest::Object>& context) {
    std::string sel = makeActionScriptSelector(object, context);
    if (sel.empty()) return sel;
    return sel + "." + makeActionScriptStateId(state);
}

std::string makeActionScriptStateId(const std::string& name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    bool plain = !name.empty() && letter(name[0]);
    for (std::size_t i = 1; plain && i < name.size(); ++i)
        plain = letter(name[i]) || (name[i] >= '0' && name[i] <= '9');
    return plain ? name : quoteStr(name.data(), name.size(), '`');
}

} // namespace Ko::Tesu::Kest

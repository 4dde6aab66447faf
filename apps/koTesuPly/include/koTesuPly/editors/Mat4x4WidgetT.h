// A matrix view bound to a 16-value field of the objects in a list.
#pragma once

#include <koTesuPly/editors/MFieldActionT.h>
#include <koTesuPly/editors/Matrix4x4ViewT.h>

#include <koKest/MFieldT.h>
#include <koKestGUI/ObjsManager.h>
#include <koMath3d/Matrix4x4.h>

#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace Ko::Kest::GUI {

/// V is a matrix view (Matrix4x4PosViewT or Matrix4x4DirViewT). The view
/// shows the common matrix of the listed objects' field, nothing when they
/// differ, and is disabled when no object has the field. Fields are watched
/// only while the view is shown. A user edit writes the view's 16 values
/// into every object's field.
template <class V>
class Mat4x4WidgetT : public V, public ObjsManager {
public:
    using Value = std::vector<double>;

    /// Shares the list in use of `objs`.
    explicit Mat4x4WidgetT(ObjsManager& objs) : V(nullptr), ObjsManager(objs), field_(*this, std::string()) {
        field_.sigModify.connect([this](const typename MFieldManagerT<MFieldReals>::SigModifyData& d) {
            onUpdate(d.num, d.mixed, d.value);
        });
    }
    ~Mat4x4WidgetT() override = default;

    const std::string& getField() const { return field_.getField(); }
    void setField(const std::string& name) { field_.setField(name); }
    /// Shows what the objects hold now.
    void update() { field_.update(); }

protected:
    void showEvent(QShowEvent* event) override {
        V::showEvent(event);
        if (!getField().empty() && !getObjs().empty()) bind();
    }
    void hideEvent(QHideEvent* event) override {
        V::hideEvent(event);
        unbind();
    }
    void onChange() override {
        const Matrix4x4T<double>& m = V::getValue();
        field_.set(Value(std::begin(m.m), std::end(m.m)), createOnDemand_);
    }
    virtual void onUpdate(std::size_t num, bool mixed, const Value& value) {
        const bool creatable = createOnDemand_ && !getObjs().empty() && !getField().empty();
        V::setEnabled(sensitive_ && (field_.getNumBound() > 0 || creatable));
        if (num == 0 || mixed || value.size() < 16) {
            V::clear();
            return;
        }
        Matrix4x4T<double> m;
        std::copy(value.begin(), value.begin() + 16, m.m);
        V::setValue(m);
    }
    void onSetObjs() override {
        unbind();
        if (!getField().empty() && !getObjs().empty() && V::isVisible()) bind();
        update();
    }

private:
    void bind() {
        if (field_.isBound()) return;
        field_.setBound(true);
        field_.connectObjs();
        update();
    }
    void unbind() {
        if (!field_.isBound()) return;
        field_.disconnectObjs();
        field_.setBound(false);
        update();
    }

    MFieldManagerT<MFieldReals> field_;
    bool sensitive_ = true;
    bool createOnDemand_ = false;
};

template <int N>
using Mat4x4PosEditT = Mat4x4WidgetT<Ko::GUI::Matrix4x4PosViewT<double, N>>;
template <int N>
using Mat4x4DirEditT = Mat4x4WidgetT<Ko::GUI::Matrix4x4DirViewT<double, N>>;

} // namespace Ko::Kest::GUI

// A widget that shows and edits one field of several objects at once.
#pragma once

#include <koKestGUI/FieldManagerT.h>
#include <koKestGUI/ObjsManager.h>

#include <koGUI/LineEdit.h>

#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QWidget>

#include <cstddef>
#include <string>
#include <type_traits>

namespace Ko::Kest::GUI {

/// How FieldWidgetT shows a value in a W and reads the user's value back:
/// through the stream formats of a line edit, or through the members
/// setValue and getValue (the object view). Specialise it for another form.
template <class W>
struct FieldWidgetForm {
    /// A line edit streams numbers; texts are its whole text, which a
    /// stream would cut at the first space.
    template <class T>
    static constexpr bool isStreamed = std::is_base_of_v<Ko::GUI::LineEdit, W> && !std::is_same_v<T, std::string>;

    template <class T>
    static void show(W& widget, const T& value) {
        if constexpr (isStreamed<T>)
            Ko::GUI::setLineEditValue(widget, value);
        else
            widget.setValue(value);
    }
    /// False when the widget holds no readable value.
    template <class T>
    static bool read(const W& widget, T& value) {
        if constexpr (isStreamed<T>)
            return Ko::GUI::getLineEditValue(widget, value);
        else
            return widget.getValue(value);
    }
};

/// A W (built from its parent, with clear and a confirm hook onConfirm)
/// showing the field of the objects in its list: blank when the values
/// differ or no object has the field, disabled when there is nothing to
/// edit. Fields are watched only while the widget is shown. A confirmed
/// value is written into every object.
template <class W, class F>
class FieldWidgetT : public W, public ObjsManager {
public:
    using Value = typename F::Stored;
    using Form = FieldWidgetForm<W>;

    explicit FieldWidgetT(QWidget* parent = nullptr) : W(parent), field_(*this, std::string()) { init(); }
    /// Edits the caller's vector, which must outlive the widget.
    FieldWidgetT(Objs& objs, QWidget* parent) : W(parent), ObjsManager(objs), field_(*this, std::string()) { init(); }
    /// Shares the list in use of another manager.
    FieldWidgetT(ObjsManager& objs, QWidget* parent) : W(parent), ObjsManager(objs), field_(*this, std::string()) {
        init();
    }
    ~FieldWidgetT() override = default;

    const std::string& getField() const { return field_.getField(); }
    void setField(const std::string& name) { field_.setField(name); }
    bool isSensitive() const { return sensitive_; }
    void setSensitive(bool sensitive) {
        sensitive_ = sensitive;
        update();
    }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) {
        editable_ = editable;
        update();
    }
    bool isCreateOnDemand() const { return createOnDemand_; }
    void setCreateOnDemand(bool create) {
        createOnDemand_ = create;
        update();
    }
    /// Shows what the objects hold now.
    void update() { field_.update(); }

protected:
    FieldManagerT<F>& field() { return field_; }

    void showEvent(QShowEvent* event) override {
        W::showEvent(event);
        if (!getField().empty() && !getObjs().empty()) bindObjs();
    }
    void hideEvent(QHideEvent* event) override {
        W::hideEvent(event);
        unbindObjs();
    }
    /// The user confirmed an edit: written when editable and readable,
    /// otherwise the stored value is shown again.
    void onConfirm() override {
        Value value{};
        if (editable_ && Form::read(*this, value))
            field_.set(value, createOnDemand_);
        else
            field_.update();
    }
    /// Shows the common value; enabled when there is something to edit.
    virtual void onUpdate(std::size_t num, bool mixed, const Value& value) {
        const bool creatable = createOnDemand_ && !getObjs().empty() && !getField().empty();
        W::setEnabled(sensitive_ && (field_.getNumBound() > 0 || creatable));
        if (num == 0 || mixed)
            W::clear();
        else
            Form::show(*this, value);
    }
    void onSetObjs() override {
        if (field_.isBound()) {
            field_.disconnectObjs();
            field_.setBound(false);
            update();
        }
        if (!getField().empty() && !getObjs().empty() && W::isVisible()) bindObjs();
        update();
    }

private:
    void bindObjs() {
        if (field_.isBound()) return;
        field_.setBound(true);
        if (!getObjs().empty() && !getField().empty()) field_.connectObjs();
        update();
    }
    void unbindObjs() {
        if (!field_.isBound()) return;
        field_.disconnectObjs();
        field_.setBound(false);
        update();
    }
    void onFieldSigModify(const typename FieldManagerT<F>::SigModifyData& modify) {
        onUpdate(modify.num, modify.mixed, modify.value);
    }
    void init() {
        W::setEnabled(false);
        // The slot lives as long as the manager's signal.
        field_.sigModify.connect(*this, &FieldWidgetT::onFieldSigModify);
    }

    FieldManagerT<F> field_;
    bool sensitive_ = true;
    bool editable_ = true;
    bool createOnDemand_ = false;
};

extern template class FieldWidgetT<Ko::GUI::LineEdit, FieldReal>;

} // namespace Ko::Kest::GUI

// Actions bound to one named field of the objects of a list: enabled while
// the live fields hold one common value, and the Copy and Paste commands of
// that value.
#pragma once

#include <koGUI/Action.h>
#include <koKestGUI/FieldManagerT.h>
#include <koKestGUI/ObjsManager.h>

#include <QtCore/QMetaObject>
#include <QtCore/QString>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

class QObject;

namespace Ko::Kest::GUI {

/// The action class A (a Ko::GUI::Action) over the field F of the objects in
/// its list. Unlike the field widgets it binds as soon as it has a field name
/// and a list (actions have no show events) and stays bound. It is enabled
/// while it is `sensitive` and some object has the field, and can be
/// triggered only while all live fields hold one common value (a null
/// pointer counts as a value).
template <class A, class F>
class FieldActionT : public A, public ObjsManager {
public:
    using Value = typename F::Stored;

    /// With a list of its own.
    FieldActionT(const QIcon& icon, const QString& text, const QString& toolTip, QObject* parent)
        : A(icon, text, toolTip, parent), field_(*this, std::string()) {
        init();
    }
    /// Sharing the list in use of `objs`.
    FieldActionT(ObjsManager& objs, const QIcon& icon, const QString& text, const QString& toolTip, QObject* parent)
        : A(icon, text, toolTip, parent), ObjsManager(objs), field_(*this, std::string()) {
        init();
    }
    ~FieldActionT() override = default;

    const std::string& getField() const { return field_.getField(); }
    /// Rebinds a bound action to the field of that name.
    void setField(const std::string& name) { field_.setField(name); }

    bool isSensitive() const { return sensitive_; }
    void setSensitive(bool sensitive) {
        sensitive_ = sensitive;
        field_.update();
    }
    bool isCreateOnDemand() const { return createOnDemand_; }
    void setCreateOnDemand(bool create) {
        createOnDemand_ = create;
        field_.update();
    }
    /// Shows what the objects hold now.
    void update() { field_.update(); }

protected:
    FieldManagerT<F>& field() { return field_; }

    /// The enabled wish and whether the action holds a value.
    virtual void onUpdate(std::size_t num, bool mixed, const Value&) {
        const bool creatable = createOnDemand_ && !getObjs().empty() && !getField().empty();
        A::setEnabled(sensitive_ && (field_.getNumBound() > 0 || creatable));
        if (num > 0 && !mixed)
            A::setValue(A::isChecked());
        else
            A::clear();
    }
    void onSetObjs() override {
        if (field_.isBound()) {
            field_.disconnectObjs();
            field_.setBound(false);
            field_.update();
        }
        if (!getField().empty() && !getObjs().empty() && !field_.isBound()) {
            field_.setBound(true);
            field_.connectObjs();
            field_.update();
        }
        field_.update();
    }

private:
    void init() {
        A::setEnabled(false);
        // The slot lives as long as the manager's signal.
        field_.sigModify.connect(
            [this](const typename FieldManagerT<F>::SigModifyData& d) { onUpdate(d.num, d.mixed, d.value); });
    }

    FieldManagerT<F> field_;
    bool sensitive_ = true;
    bool createOnDemand_ = false;
};

/// Copy: hands the common value of the live fields to the copy function.
template <class F, class A = Ko::GUI::Action>
class FieldCopyActionT : public FieldActionT<A, F> {
public:
    using Value = typename F::Stored;
    using CopyFunc = std::function<void(const Value&)>;

    /// The copy function, then the arguments of a FieldActionT constructor.
    template <class... Args>
    explicit FieldCopyActionT(CopyFunc copyFunc, Args&&... args)
        : FieldActionT<A, F>(std::forward<Args>(args)...), copyFunc_(std::move(copyFunc)) {}
    ~FieldCopyActionT() override = default;

protected:
    /// Nothing without one common value.
    void onConfirm() override {
        Value value{};
        if (copyFunc_ && this->field().getValue(value)) copyFunc_(value);
    }

private:
    CopyFunc copyFunc_;
};

/// Paste: writes what the paste function produces into every live field.
/// The action is sensitive while a dry run of the paste function succeeds,
/// tested again at every change of the application clipboard.
template <class F, class A = Ko::GUI::Action>
class FieldPasteActionT : public FieldActionT<A, F> {
public:
    using Value = typename F::Stored;
    /// Fills the value and returns true when the clipboard yields one.
    using PasteFunc = std::function<bool(Value&)>;

    /// The paste function, then the arguments of a FieldActionT constructor.
    template <class... Args>
    explicit FieldPasteActionT(PasteFunc pasteFunc, Args&&... args)
        : FieldActionT<A, F>(std::forward<Args>(args)...), pasteFunc_(std::move(pasteFunc)) {
        onClipboardChanged();
        clipboardConnection_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                                                [this] { onClipboardChanged(); });
    }
    ~FieldPasteActionT() override { QObject::disconnect(clipboardConnection_); }

protected:
    /// Nothing when the clipboard yields no value.
    void onConfirm() override {
        Value value{};
        if (pasteFunc_ && pasteFunc_(value)) this->field().set(value, this->isCreateOnDemand());
    }
    const PasteFunc& pasteFunc() const { return pasteFunc_; }

private:
    /// A dry run of the paste function decides `sensitive`.
    void onClipboardChanged() {
        Value scratch{};
        this->setSensitive(pasteFunc_ && pasteFunc_(scratch));
    }

    PasteFunc pasteFunc_;
    QMetaObject::Connection clipboardConnection_;
};

} // namespace Ko::Kest::GUI

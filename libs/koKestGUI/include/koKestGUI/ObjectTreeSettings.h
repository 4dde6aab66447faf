// What the object trees on the self-painting views (shared and owned rows)
// are set up with, kept and told to their rows in one place.
//
// GUI thread only, as the views.
#pragma once

#include <koKest/ClassFieldsMap.h>
#include <koKest/Object.h>

#include <string>

namespace Ko::Kest {
class Exporter;
}
namespace Ko::Kest::Xml {
class Importer;
}

namespace Ko::Kest::GUI {

class ObjectIconDB;

namespace detail {

/// Stores a setting's new value; true when it changed, so that the rows must
/// follow.
template <class T>
bool changeSetting(T& setting, const T& value) {
    if (setting == value) return false;
    setting = value;
    return true;
}

/// The settings of the object tree `View`, a base of it. A setter that
/// changes what rows show tells every row that exists through
/// `View::walkRows` (the view names this template a friend); setting the
/// value a setting has already tells no row.
template <class View>
class ObjectTreeSettings {
public:
    const RefT<ObjectIconDB>& getObjIconDB() const { return objIconDB_; }
    bool isTypeName() const { return typeName_; }
    void setTypeName(bool typeName) {
        if (changeSetting(typeName_, typeName)) view().walkRows(&View::VoidRow::onTypeName);
    }
    bool isHideFields() const { return hideFields_; }
    /// Hidden field rows show the objects of an object's fields right under
    /// the object.
    void setHideFields(bool hideFields) {
        if (changeSetting(hideFields_, hideFields)) view().walkRows(&View::VoidRow::onHideFields);
    }
    const std::string& getNameField() const { return nameField_; }
    /// The string field shown as an object's name and edited in place.
    void setNameField(const std::string& name) {
        if (changeSetting(nameField_, name)) view().walkRows(&View::VoidRow::onNameField);
    }
    const std::string& getTooltipField() const { return tooltipField_; }
    void setTooltipField(const std::string& name) { tooltipField_ = name; }
    /// Which (class, field) pairs get field rows; an empty map takes every
    /// link field. Object rows rebuild their field rows on a change.
    void addAcceptedField(const std::string& className, const std::string& fieldName) {
        if (acceptedFields_.add(className, fieldName)) view().walkRows(&View::VoidRow::onAcceptedFields);
    }
    void removeAcceptedField(const std::string& className, const std::string& fieldName) {
        if (acceptedFields_.remove(className, fieldName)) view().walkRows(&View::VoidRow::onAcceptedFields);
    }
    /// Empties the map; rows already made stay until they rebuild.
    void clearAcceptedFields() { acceptedFields_.clear(); }
    const RefT<Exporter>& getXmlExporter() const { return xmlExporter_; }
    const RefT<Xml::Importer>& getXmlImporter() const { return xmlImporter_; }

protected:
    ObjectTreeSettings(const RefT<Exporter>& exporter, const RefT<Xml::Importer>& importer)
        : xmlExporter_(exporter), xmlImporter_(importer) {}
    ~ObjectTreeSettings() = default;

    RefT<Exporter> xmlExporter_;
    RefT<Xml::Importer> xmlImporter_;
    RefT<ObjectIconDB> objIconDB_;
    std::string nameField_;
    bool typeName_ = true;
    bool hideFields_ = false;
    std::string tooltipField_;
    ClassFieldsMap acceptedFields_;

private:
    View& view() { return static_cast<View&>(*this); }
};

} // namespace detail
} // namespace Ko::Kest::GUI

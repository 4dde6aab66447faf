// Tracking whether a tree of model objects was changed.
#pragma once

#include <koKest/Field.h>
#include <koKest/Object.h>
#include <koKest/ScopedConnection.h>
#include <koUtil/Class.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <map>
#include <vector>

namespace Ko::Kest {

/// Watches a tree of model objects through the signals of their fields and
/// raises a modified flag on the first real change of a watched field: a
/// value set to something else, values replaced by different ones, a
/// watched field added to or removed from a watched object, or the root
/// object destroyed.
///
/// The tree is the root and every object reached from it through watched
/// reference and references fields; the manager follows those fields as
/// they change. A field is watched when (its flags & mask) == value;
/// transient fields are never watched. The manager keeps no undo
/// information: its outputs are the flag and sigChange, emitted whenever
/// the flag changes.
class ModifyManager {
public:
    /// Every connection into the tree.
    struct Connections {
        /// One record per field of a watched object, parallel to its list.
        struct Field {
            ScopedConnection connection;
        };
        /// One per watched object.
        struct Object {
            RefT<Kest::Object> ref; //!< keeps the watched object alive
            std::int32_t count = 0; //!< ways the object is reached
            ScopedConnection addField;
            ScopedConnection removeField;
            std::vector<Field> fields;
        };

        ScopedConnection rootDelete;
        /// Keyed by the object's address; the record holds the reference.
        std::map<const Class*, Object> objects;
    };

    explicit ModifyManager(std::uint32_t mask = Field::FlagTransient, std::uint32_t value = 0);
    ModifyManager(const ModifyManager&) = delete;
    ModifyManager& operator=(const ModifyManager&) = delete;
    /// Drops sigChange's slots without calling them and lets go of the tree.
    ~ModifyManager();

    /// Watches the tree of `root` (none for an empty reference) and sets the
    /// flag to `modified`.
    void set(const RefT<Object>& root, bool modified);
    /// Watches the tree of `owner`, the object that holds this manager as a
    /// member, and sets the flag to `modified`. The manager neither keeps nor
    /// takes a count on the owner: a count kept would keep it alive for ever,
    /// and one taken and dropped inside the owner's constructor would delete
    /// it half-built. The owner's fields must exist when this is called.
    void setOwner(Object& owner, bool modified);

    const PtrT<Object>& getObj() const { return root_; }
    bool getModified() const { return modified_; }
    /// Stores the flag; emits sigChange when it changed.
    void setModified(bool modified);
    void clearModified() { setModified(false); }

    /// Emitted after the flag changed.
    SignalT<SigVoidData> sigChange;

private:
    bool isWatched(const Field& field) const { return (field.getFlags() & mask_) == value_; }
    /// Whether obj is the owner watched by setOwner (it holds no count).
    bool isOwner(const Object* obj) const { return ownerRoot_ && obj == root_.getClass(); }
    /// Lets go of the present tree and watches the one of root.
    void start(Object* root, bool owner);
    void markModified() { setModified(true); }

    void connect(Object* obj);
    void connect(Connections::Field& record, Field& field);
    void disconnect(Object* obj);
    /// Lets go of everything watched.
    void disconnectAll() noexcept;
    Connections::Object* findRecord(const Object* obj);

    /// Slots. The value slots of the other field types are made in connect.
    void onPtrObjSigDelete();
    void onFieldRefSigSet(Field& field, const RefT<Object>& oldValue);
    void onMFieldRefSigReplace(Field& field, std::uint64_t index, std::uint64_t numOld, const RefT<Object>* oldValues,
                               std::uint64_t numNew);
    void onRefObjSigAddField(Object* obj, const Object::SigAddFieldData& data);
    void onRefObjSigRemoveField(const Object::SigRemoveFieldData& data);

    std::uint32_t mask_;
    std::uint32_t value_;
    PtrT<Object> root_;
    bool ownerRoot_ = false; //!< root_ holds this manager (setOwner)
    bool modified_ = false;
    Connections connections_;
};

} // namespace Ko::Kest

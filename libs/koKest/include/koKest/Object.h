// Model objects.
//
// Every piece of model data is a Ko::Kest::Object: a reference-counted
// object with a static class record and an ordered list of named, typed
// fields. Member fields are members of the object's class and register
// themselves as they are constructed; dynamic fields are created on the heap
// at run time and owned by the list.
#pragma once

#include <koKest/ClassInfo.h>
#include <koUtil/Check.h>
#include <koUtil/Class.h>
#include <koUtil/Flags.h>
#include <koUtil/Signal.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace Ko::Kest {

class Field;

/// Index meaning "not found" (all bits set).
inline constexpr std::uint64_t NoIndex = std::numeric_limits<std::uint64_t>::max();

class Object : public Class, public Flags {
public:
    /// The field list: owning references in list order, read as a vector
    /// of them is read. Two words instead of a vector's three, as every
    /// model object holds one; changed only by the object it belongs to.
    /// A copy holds further references to the same fields.
    class Fields {
    public:
        using value_type = RefT<Field>;
        using const_iterator = const RefT<Field>*;

        Fields() noexcept = default;
        Fields(const Fields& other);
        Fields& operator=(const Fields&) = delete;
        /// Releases the references in list order.
        ~Fields();

        const RefT<Field>* begin() const noexcept { return data_; }
        const RefT<Field>* end() const noexcept { return data_ + size_; }
        const RefT<Field>* data() const noexcept { return data_; }
        std::size_t size() const noexcept { return size_; }
        bool empty() const noexcept { return size_ == 0; }
        std::size_t capacity() const noexcept { return capacity_; }
        /// Callers pass an index below size.
        const RefT<Field>& operator[](std::size_t index) const noexcept { return data_[index]; }

    private:
        friend class Object;

        /// Room for `num` references; raises std::bad_alloc as a vector's
        /// reserve does, and std::length_error past 2^32 - 1.
        void reserve(std::size_t num);
        /// A reference to `field` at the end, taken as RefT's Unshared form.
        void appendUnshared(Field& field);
        /// A reference to `field` at `index` (at most size).
        void insert(std::size_t index, Field& field);
        /// Takes the reference at `index` (below size) out of the list.
        RefT<Field> take(std::size_t index) noexcept;
        /// Storage for `num` references with those of this list moved into
        /// it, `gap` places left unmade before position `at`.
        RefT<Field>* grown(std::size_t num, std::size_t at, std::size_t gap);

        RefT<Field>* data_ = nullptr;
        std::uint32_t size_ = 0;
        std::uint32_t capacity_ = 0;
    };

    /// Emitted after a field was inserted; the field stands at `index`.
    struct SigAddFieldData : SigVoidData {
        std::uint64_t index = 0;
    };
    /// Emitted after a field was taken out of the list at `index`; `field`
    /// keeps it alive while the signal runs.
    struct SigRemoveFieldData : SigVoidData {
        const RefT<Field>& field;
        std::uint64_t index;
        SigRemoveFieldData(const RefT<Field>& aField, std::uint64_t aIndex) : field(aField), index(aIndex) {}
    };

    /// Record of the root class, "Kest_Object".
    static const ClassInfo classInfo;

    explicit Object(std::uint32_t flags = 0);
    /// For a class that names how many member fields it has: their list
    /// takes room for exactly those at once, which a class of which a
    /// project holds many objects (a trace's tracks) saves on each.
    Object(std::uint32_t flags, std::uint32_t numMemberFields);
    /// The source's flags, an empty field list and new signals. A derived
    /// class copy-constructs its member fields and then calls copyFields.
    Object(const Object& src);
    Object& operator=(const Object&) = delete;
    ~Object() override;

    virtual const ClassInfo& getClassInfo() const;
    /// A new heap object of the same class with the member fields copied and
    /// the dynamic fields of this object (see copyFields).
    virtual RefT<Object> clone() const;
    /// Position of the first field named exactly `name`, or NoIndex.
    virtual std::uint64_t findFieldIndex(std::string_view name) const;
    /// Whether a graph copy may share this object instead of copying it.
    virtual bool isSharable() const;

    /// Position of exactly this field, or NoIndex.
    std::uint64_t findFieldIndex(const Field& field) const;
    /// The field that the virtual findFieldIndex finds; empty when none.
    PtrT<Field> findField(std::string_view name) const;
    /// The same field as an F (for example a list of references); empty
    /// also when the field is of another class.
    template <class F>
    PtrT<F> findField(std::string_view name) const {
        return PtrT<F>(findField(name));
    }

    const Fields& getFields() const { return fields_; }
    std::uint64_t getNumFields() const { return fields_.size(); }
    /// Callers pass an index below getNumFields.
    const RefT<Field>& getField(std::uint64_t index) const {
        KO_CHECK(index < fields_.size());
        return fields_[index];
    }
    /// Whether a field was ever inserted before another or taken out. Until
    /// then every field stands where it was appended, so objects of one
    /// class built alike hold their member fields at the same positions.
    bool hasMovedFields() const { return (derivedBits_ & BitFieldsMoved) != 0; }
    /// False only when the field at `index` surely holds no object (it is
    /// not a pointer or reference field or list). Known without reading the
    /// field, so that a walk over an object's relations (every second body
    /// of a big project leaving it) touches only those fields' memory.
    bool mayHoldObjects(std::uint64_t index) const { return index >= NumTracked || (objectFields_ >> index & 1) != 0; }

    /// Which fields prefetchFields asks for.
    enum class FieldsAhead {
        Relations, //!< those that may hold objects: an object leaving its project cuts them
        All,       //!< every one: the object's deletion destroys them
    };
    /// Asks for the memory of this object's fields that a walk over them
    /// reads, in three steps: 0 the object's field list, 1 the list's
    /// entries, 2 the fields themselves. Each step reads only what the one
    /// before asked for, so a loop over many objects that left the caches
    /// calls the steps for the objects three, two and one places ahead of
    /// the one it works on, and none of it waits for memory. A hint only:
    /// nothing changes.
    void prefetchFields(FieldsAhead which, int step) const noexcept;
    /// The steps of prefetchFields for the objects of `values` (pointers or
    /// references to objects, `num` of them) three, two and one places
    /// after `k` in a walk towards the end, or before it when `down`, one
    /// step each. `skip(obj)`, asked from step 1 on (when the object's first
    /// line was asked for), leaves an object out.
    template <class V, class Skip>
    static void prefetchAhead(const V* values, std::uint64_t num, std::uint64_t k, bool down, FieldsAhead which,
                              Skip&& skip) noexcept {
        for (int step = 0; step < 3; ++step) {
            const auto ahead = static_cast<std::uint64_t>(3 - step);
            if (down ? k < ahead : ahead >= num - k) continue;
            const Class* obj = values[down ? k - ahead : k + ahead].getClass();
            if (!obj || (step > 0 && skip(*obj))) continue;
            static_cast<const Object*>(obj)->prefetchFields(which, step);
        }
    }

    /// Takes the field at `index` out of the list and emits sigRemoveField;
    /// a dynamic field that nothing else holds is destroyed afterwards.
    void removeField(std::uint64_t index);
    /// removeField at the field's position; nothing when it is not listed.
    void removeField(Field& field);

    /// Appends a copy of every dynamic field of `src` that lacks
    /// Field::FlagNoCopy.
    void copyFields(const Object& src);

    /// From now on this object tells the field-list listeners of the thread
    /// that changes it (listenToFieldLists) of every field inserted or taken
    /// out. Kept for the object's life: a listener asks for it once instead
    /// of connecting a slot to each object's signals, and an object nobody
    /// asked for pays one test of its own.
    void reportFieldList() noexcept { derivedBits_ |= BitFieldListReported; }

private:
    friend class Field;

    /// Reached only through field registration.
    void addField(Field& field, std::uint64_t index);
    /// Takes a field out of the list when its construction failed, so that
    /// no entry outlives it.
    void dropFailedField(Field& field) noexcept;

    /// Positions tracked by objectFields_; those past it may hold objects.
    static constexpr std::uint64_t NumTracked = 64;

    /// Bits of derivedBits_: a field was inserted before another or taken
    /// out; the object reports its field list.
    static constexpr std::uint8_t BitFieldsMoved = 1;
    static constexpr std::uint8_t BitFieldListReported = 2;
    bool isFieldListReported() const noexcept { return (derivedBits_ & BitFieldListReported) != 0; }

    /// Declared before the signals: it releases the fields when the object
    /// goes, after the signals are gone.
    Fields fields_;
    /// Bit i set: the field at position i may hold objects.
    std::uint64_t objectFields_ = 0;

public:
    SignalT<SigAddFieldData> sigAddField;
    SignalT<SigRemoveFieldData> sigRemoveField;
};

/// Hears of the fields inserted into and taken out of the objects that
/// report their field lists (Object::reportFieldList) on the thread that
/// listens, right before the slots of the object's sigAddField or
/// sigRemoveField, with the same data. A listener may listen, unlisten and
/// change objects from within a report; one that starts listening then
/// hears the next report.
class FieldListListener {
public:
    virtual void onFieldAdded(Object& obj, const Object::SigAddFieldData& data) = 0;
    virtual void onFieldRemoved(Object& obj, const Object::SigRemoveFieldData& data) = 0;

protected:
    FieldListListener() = default;
    FieldListListener(const FieldListListener&) = default;
    FieldListListener& operator=(const FieldListListener&) = default;
    ~FieldListListener() = default;
};

/// Adds `listener` to this thread's field-list listeners (once, however
/// often called).
void listenToFieldLists(FieldListListener& listener);
/// Takes `listener` out of this thread's field-list listeners; nothing when
/// it is not listening.
void unlistenToFieldLists(FieldListListener& listener) noexcept;

} // namespace Ko::Kest

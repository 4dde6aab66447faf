// Icon tables: which icon a view shows beside a model object.
//
// A view does not pick icons itself; it asks its table for each object it
// shows. A table that finds nothing asks its fallback table, so tables chain:
// a table by the value of an int field first, then one by class, say. A miss
// at the end of the chain is a null QIcon. The chain must be free of cycles:
// a table that is, through others, its own fallback recurses without end on
// a miss, and setObjIconDB does not test for it.
//
// Tables are used on the GUI thread only and carry no lock. They are filled
// after construction and may change at any time; a view sees a change when
// it refreshes its rows.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/Object.h>
#include <koUtil/Class.h>

#include <QtGui/QIcon>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Kest::GUI {

/// The base table: it finds nothing of its own and asks its fallback.
class ObjectIconDB : public Class {
public:
    ObjectIconDB();
    ~ObjectIconDB() override;

    /// The table asked on a miss; empty after construction.
    const RefT<ObjectIconDB>& getObjIconDB() const { return fallback_; }
    /// Replaces the fallback table (empty removes it).
    void setObjIconDB(const RefT<ObjectIconDB>& fallback);

    /// The icon of the object (which may be empty): here the fallback's
    /// answer for the same reference, or a null icon without a fallback.
    virtual QIcon find(const RefT<Object>& obj) const;

private:
    RefT<ObjectIconDB> fallback_;
};

/// Icons by class name. An object gets the icon of its own class or, failing
/// that, of the nearest base class that has one.
class ObjectClassIconDB : public ObjectIconDB {
public:
    /// Class name (as its ClassInfo gives it) to icon, in byte order.
    using Map = std::map<std::string, QIcon>;

    ObjectClassIconDB();
    ~ObjectClassIconDB() override;

    const Map& get() const { return map_; }
    /// Sets the icon of the class name, replacing an earlier one.
    void add(const std::string& className, const QIcon& icon);
    /// Removes every entry; the fallback stays.
    void clear();

    /// The icon of the object's class chain; on a miss (an icon stored as a
    /// null icon is one, and so is an empty reference) the fallback's answer.
    QIcon find(const RefT<Object>& obj) const override;
    /// The icon stored for the class itself or, with `walk`, for the first
    /// class of its base chain that has one; a null icon when none has.
    QIcon find(const ClassInfo& info, bool walk) const;

private:
    Map map_;
};

/// Icons by the value of a field of the object that the table names (for
/// example a state or kind field). F is the field class; its value type is
/// the key. Only the int table exists (ObjectFieldIconDBT<FieldInt>).
template <class F>
class ObjectFieldIconDBT : public ObjectIconDB {
public:
    using Value = typename F::Stored;
    using Map = std::map<Value, QIcon>;

    /// The pairs fill the table in order; of two pairs with one value the
    /// first counts.
    explicit ObjectFieldIconDBT(const std::vector<std::pair<Value, QIcon>>& pairs = {});
    ~ObjectFieldIconDBT() override;

    /// The name of the field whose value selects the icon; empty after
    /// construction, and an empty name selects nothing.
    std::string getField() const { return field_; }
    void setField(const std::string& name);

    /// Sets the icon of the value, replacing an earlier one.
    void add(const Value& value, const QIcon& icon);
    /// Removes every value entry; the field name and the fallback stay.
    void clear();

    /// The icon stored for exactly this value, or a null icon.
    QIcon find(const Value& value) const;
    /// The icon of the value of the object's field (the first field of the
    /// name, counted only when it is an F); on a miss the fallback's answer.
    QIcon find(const RefT<Object>& obj) const override;

protected:
    /// find of the object with the field's value turned into a key by
    /// `mask` (a bitwise AND; all bits set keep the value).
    QIcon findMasked(const RefT<Object>& obj, const Value& mask) const;

private:
    std::string field_;
    Map map_;
};

extern template class ObjectFieldIconDBT<FieldInt>;

/// Icons by the value of an int field after a bit mask: with mask 0x0F the
/// values 0x02 and 0x12 share the icon of 2.
class ObjectFieldIntIconDB : public ObjectFieldIconDBT<FieldInt> {
public:
    explicit ObjectFieldIntIconDB(const std::vector<std::pair<int, QIcon>>& pairs = {});
    ~ObjectFieldIntIconDB() override;

    /// The mask that the field's value is ANDed with; -1 (all bits) after
    /// construction.
    int getMask() const { return mask_; }
    void setMask(int mask) { mask_ = mask; }

    QIcon find(const RefT<Object>& obj) const override;
    using ObjectFieldIconDBT<FieldInt>::find;

private:
    int mask_ = -1;
};

} // namespace Ko::Kest::GUI

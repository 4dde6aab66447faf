#include <koKest/Field.h>

#include <koKest/Object.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace Ko::Kest {

namespace {

/// Every name of a field alive and every name a member field was built
/// with. The entries' addresses stay while they are listed; member fields'
/// names stay until the process ends, so that the fields of static objects
/// still name themselves while it ends.
struct FieldNameTable {
    std::mutex mutex;
    std::unordered_map<std::string_view, std::unique_ptr<detail::FieldName>> names; // keys view the entries' text
};

FieldNameTable& fieldNameTable() {
    static FieldNameTable* const table = new FieldNameTable();
    return *table;
}

/// The entry of `text`, made when missing; with the table's lock held.
detail::FieldName& findFieldName(FieldNameTable& table, const char* text) {
    auto it = table.names.find(std::string_view(text));
    if (it != table.names.end()) return *it->second;
    auto name = std::make_unique<detail::FieldName>();
    name->text = text;
    detail::FieldName& made = *name;
    table.names.emplace(std::string_view(made.text), std::move(name));
    return made;
}

const detail::FieldName* lookUpLastingFieldName(const char* text) {
    FieldNameTable& table = fieldNameTable();
    const std::lock_guard<std::mutex> lock(table.mutex);
    detail::FieldName& name = findFieldName(table, text);
    name.lasting = true;
    return &name;
}

/// The lasting names met last, by the address of the text they came as, in
/// pairs of slots that keep the one met last first: a class builds its
/// member fields from the same literals every time, so most member fields
/// find their name here without the table's lock. The text is compared, as a
/// buffer may come again with other text; a slot holds nothing but a lasting
/// name, so that a thread may read what another one put there at any time.
constexpr int RecentFieldNameBits = 10;
std::atomic<const detail::FieldName*> g_recentFieldNames[std::size_t(1) << RecentFieldNameBits];

const detail::FieldName* lastingFieldName(const char* text) {
    const std::uint64_t hash = reinterpret_cast<std::uintptr_t>(text) * 0x9E3779B97F4A7C15ull;
    std::atomic<const detail::FieldName*>* pair = &g_recentFieldNames[(hash >> (64 - RecentFieldNameBits)) & ~1ull];
    const detail::FieldName* first = pair[0].load(std::memory_order_acquire);
    if (first && std::strcmp(first->text.c_str(), text) == 0) return first;
    const detail::FieldName* second = pair[1].load(std::memory_order_acquire);
    if (second && std::strcmp(second->text.c_str(), text) == 0) return second;
    const detail::FieldName* name = lookUpLastingFieldName(text);
    pair[1].store(first, std::memory_order_release);
    pair[0].store(name, std::memory_order_release);
    return name;
}

/// One more counted use of the name `text`, by a dynamic field.
const detail::FieldName* useFieldName(const char* text) {
    FieldNameTable& table = fieldNameTable();
    const std::lock_guard<std::mutex> lock(table.mutex);
    detail::FieldName& name = findFieldName(table, text);
    ++name.uses;
    return &name;
}

/// Gives back a counted use; the last use of a name no member field has
/// drops it.
void dropFieldName(const detail::FieldName& name) noexcept {
    FieldNameTable& table = fieldNameTable();
    const std::lock_guard<std::mutex> lock(table.mutex);
    auto& entry = const_cast<detail::FieldName&>(name);
    if (--entry.uses == 0 && !entry.lasting) table.names.erase(std::string_view(entry.text));
}

} // namespace

Field::Field(Object& owner, const char* name, std::uint32_t flags) : Class(), Flags(flags), owner_(owner), name_(0) {
    setName(name ? name : "");
}

Field::Field(Object& owner, const Field& src) : Class(), Flags(src.getFlags()), owner_(owner), name_(0) {
    // A member field copied from a member field shares its lasting name.
    if (!isAllocated() && !(src.name_ & CountedName))
        name_ = src.name_;
    else
        setName(src.getName().c_str());
}

Field::~Field() {
    if (name_ & CountedName) dropFieldName(*reinterpret_cast<const detail::FieldName*>(name_ & ~CountedName));
}

void Field::setName(const char* name) {
    if (isAllocated())
        name_ = reinterpret_cast<std::uintptr_t>(useFieldName(name)) | CountedName;
    else
        name_ = reinterpret_cast<std::uintptr_t>(lastingFieldName(name));
}

void Field::reg() { reg(owner_.getNumFields()); }

void Field::reg(std::uint64_t index) {
    try {
        owner_.addField(*this, index);
    } catch (...) {
        // reg ends the constructors of the concrete fields, so a slot that
        // raised here makes the construction fail: the field must not stay
        // listed in its owner.
        owner_.dropFailedField(*this);
        throw;
    }
}

void Field::unreg() {
    if (isAllocated()) return;
    setFlags(FlagUnreg);
    owner_.removeField(*this);
}

} // namespace Ko::Kest

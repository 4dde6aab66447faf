// The writer of the object-field XML format.
//
// A save walks the graph below the root twice: first it numbers every object
// it can reach (depth first, the root gets 1), then it writes one element per
// object, named by its class, with one child element per field. Objects that
// only pointers reach are written as references ("#<id>"); an object that an
// owning field reaches a second time, too. With noDefaultFields a field is
// left out while it equals the same field of a newly made object of the class.
//
// Layout: a start tag stays open until the writer knows what follows; a
// simple value goes on the line of its element, child elements one step
// deeper on lines of their own, an element without content is closed as an
// empty element. Every line ends with a single line feed.
#pragma once

#include <koKest/XmlExporter.h>
#include <koKest/XmlFormat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ko::Kest::Xml {

class Writer {
public:
    /// Writes the file at `path` through a temporary file beside it that
    /// replaces the old file only once everything was written (a failed save
    /// leaves the old file as it was). Ko::ErrorOpenFile when the file cannot
    /// be created, Ko::ErrorSaveFile when writing fails or a Ko::Error is
    /// raised while the graph is written. `idMap` is emptied and, when
    /// `copyIds` is set, filled with the id of every numbered object.
    static void saveFile(Exporter::Context& context, const RefT<Object>& rootObj, const std::string& path,
                         ErrorManager& errorManager, Progress& progress, bool copyIds, ObjIdMap& idMap,
                         bool noDefaultFields, std::uint32_t step, std::uint32_t start);
    /// As saveFile into `text`, which is left unchanged when an error is
    /// thrown; `path` only names the target in errors.
    static void saveText(Exporter::Context& context, const RefT<Object>& rootObj, std::string& text,
                         const std::string& path, ErrorManager& errorManager, Progress& progress, bool copyIds,
                         ObjIdMap& idMap, bool noDefaultFields, std::uint32_t step, std::uint32_t start);

private:
    /// Collects the text in a buffer of a fixed size and hands it on in
    /// large pieces.
    class Output {
    public:
        /// `sink` receives the pieces and returns false when it failed.
        explicit Output(std::function<bool(std::string_view)> sink)
            : sink_(std::move(sink)), buf_(std::make_unique_for_overwrite<char[]>(Capacity)) {}
        void put(char c) {
            if (pos_ == Capacity) flush();
            buf_[pos_++] = c;
        }
        void put(std::string_view text) {
            if (text.size() > Capacity - pos_) {
                putLarge(text);
                return;
            }
            std::memcpy(buf_.get() + pos_, text.data(), text.size());
            pos_ += text.size();
        }
        void blanks(std::uint32_t n) {
            // Indentation is mostly short: one copy of a fixed size.
            static constexpr char Blanks[] = "                                                                ";
            if (n <= 64 && Capacity - pos_ >= 64) {
                std::memcpy(buf_.get() + pos_, Blanks, 64);
                pos_ += n;
                return;
            }
            blanksLarge(n);
        }
        /// Hands the collected text to the sink; false once a write failed.
        bool flush();

    private:
        static constexpr std::size_t Capacity = 1 << 18;
        void putLarge(std::string_view text);
        void blanksLarge(std::uint32_t n);

        std::function<bool(std::string_view)> sink_;
        std::unique_ptr<char[]> buf_;
        std::size_t pos_ = 0;
        bool failed_ = false;
    };

    struct ObjEntry {
        bool written = false;
        std::uint32_t id = 0;
    };
    /// Entries by object address, in one array probed linearly: a lookup
    /// mostly touches one cache line, which matters on graphs larger than
    /// the cache.
    class ObjTable {
    public:
        /// Null when the object has no entry.
        ObjEntry* find(const Object* obj) {
            const std::size_t i = locate(obj);
            return i == NoSlot ? nullptr : &slots_[i].entry;
        }
        const ObjEntry* find(const Object* obj) const {
            const std::size_t i = locate(obj);
            return i == NoSlot ? nullptr : &slots_[i].entry;
        }
        /// `obj` must have no entry yet.
        ObjEntry& insert(const Object* obj, ObjEntry entry);

    private:
        struct Slot {
            const Object* obj = nullptr;
            ObjEntry entry;
        };
        static constexpr std::size_t NoSlot = ~std::size_t(0);
        std::size_t slotOf(const Object* obj) const;
        std::size_t locate(const Object* obj) const;
        void grow();

        std::vector<Slot> slots_;
        std::size_t size_ = 0;
    };

    Writer(Exporter::Context& context, Output& out, Progress& progress, bool noDefaultFields);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void save(const RefT<Object>& rootObj, std::uint32_t step, std::uint32_t start);
    void write(const RefT<Object>& rootObj, std::uint32_t step, std::uint32_t start);
    std::uint32_t newXmlId() { return ++lastId_; }
    /// Enters an object in the table with the next id; it is held until the
    /// save ends.
    ObjEntry& enter(Object& obj, bool written);
    void countObjs(Object& obj);
    void writeObject(Object& obj);
    /// `k`: the number of fields of the same name before this one.
    void writeField(const Field& field, const Field* defaultField, std::uint32_t k);

    void writeFieldBool(const Field& field);
    void writeFieldInt(const Field& field);
    void writeFieldReal(const Field& field);
    void writeFieldString(const Field& field);
    void writeFieldPtr(const Field& field);
    void writeFieldRef(const Field& field);
    void writeMFieldBool(const Field& field);
    void writeMFieldInt(const Field& field);
    void writeMFieldReal(const Field& field);
    void writeMFieldString(const Field& field);
    void writeMFieldPtr(const Field& field);
    void writeMFieldRef(const Field& field);
    void writeFix(const MField& field);

    void writePtr(Object* obj);
    void writeRef(Object* obj);
    void writeNull();
    /// Starts a child element "text" (holding a string value).
    void writeStartTextElement();
    /// The content of a "text" element: the escaped string, or its Base64
    /// form when the string may not stand in XML.
    void writeTextValue(const std::string& value);

    void writeStartElement(const char* name);
    void writeEndElement(const char* name);
    void writeText(std::string_view text);
    /// Text known to need no escaping (numbers, words).
    void writePlainText(std::string_view text);
    /// Before a value of a list: closes the start tag before the first one,
    /// writes the separating blank before the others.
    void separate(bool& first);
    void writeAttr(const char* name, std::string_view value) { writeAttrEscaped(name, value); }
    void writeAttr(const char* name, std::int32_t value);
    void writeAttr(const char* name, std::uint32_t value);
    void writeAttr(const char* name, bool value) { writeAttrPlain(name, value ? "yes" : "no"); }
    void writeAttrEscaped(const char* name, std::string_view value);
    void writeAttrPlain(const char* name, std::string_view value);
    void writeAttrRef(const char* name, std::uint32_t id);
    void writeEscaped(std::string_view text);
    void copyTo(ObjIdMap& idMap) const;

    Exporter::Context& context_;
    Output& out_;
    Progress& progress_;
    bool noDefaultFields_;
    std::uint32_t step_ = 0;
    std::uint32_t numObjsCounted_ = 0;
    std::uint32_t numObjsWritten_ = 0;
    std::uint32_t lastId_ = 0;
    ObjTable objs_;
    std::vector<RefT<Object>> held_; //!< every object in the table
    std::uint32_t indent_ = 0;
    bool atLineStart_ = true;
    bool tagOpen_ = false;
};

} // namespace Ko::Kest::Xml

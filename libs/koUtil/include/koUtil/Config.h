// The configuration of a program: an INI file held in memory as an ordered
// tree of comments, sections and entries, with typed access to its settings.
//
// A program uses it like this:
//
//     Ko::Config config;
//     const std::string path = Ko::Config::makeFilePath(programFileName);
//     try { config.load(path, errors, progress); } catch (const Ko::Error&) {}
//     int width = 800;
//     try { width = config.getInt("view", "width"); } catch (const Ko::ErrorConfig&) {}
//     ...
//     config.set("view", "width", width);
//     config.save(path, errors, progress);
//
// Reading is lenient: a malformed line is reported into the error manager with
// its line and column and reading goes on. Loading merges into what is there:
// call clear() first to replace it. Saving writes every node back in order,
// comments included; a file is saved through a temporary file, so a failed
// save leaves the old file as it was. The text format is in IniFile.h.
//
// Names of sections and entries compare byte by byte and case-sensitively.
#pragma once

#include <koUtil/Class.h>
#include <koUtil/FilePos.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Ko {

class ErrorManager;
class Progress;

/// One truth value in one byte, so that a list of them is a plain byte list.
struct Bool;

class Config : public Class {
public:
    // ---- nodes ----------------------------------------------------------------

    /// A line of the file, or a section with its lines.
    class Node : public Class {
    public:
        ~Node() override = default;
        /// Writes the node's lines. The file, error manager and progress are
        /// those of the save; the node kinds here only write to the stream.
        virtual void write(std::ostream& out, const RefT<FilePath>& file, ErrorManager& errors,
                           Progress& progress) const = 0;
    };

    class Comment : public Node {
    public:
        std::string text; //!< without the leading "#", exactly as read

        explicit Comment(std::string text);
        void write(std::ostream& out, const RefT<FilePath>& file, ErrorManager& errors,
                   Progress& progress) const override;
    };

    /// A node with a name: a section or an entry.
    class KeyNode : public Node {
    public:
        std::string name;

        explicit KeyNode(std::string name);
    };

    class Entry : public KeyNode {
    public:
        explicit Entry(std::string name);

        /// The value texts, possibly none.
        const std::vector<std::string>& getValues() const { return values_; }
        /// True when the values are written with escape sequences (texts and
        /// everything read from a file); false for numbers and truth values.
        bool isEscaped() const { return escaped_; }

        /// Replaces all values.
        void set(std::vector<std::string> values, bool escaped);
        /// Replaces all values by exactly this one.
        void set(std::string value, bool escaped);

        void write(std::ostream& out, const RefT<FilePath>& file, ErrorManager& errors,
                   Progress& progress) const override;

    private:
        std::vector<std::string> values_;
        bool escaped_ = false;
    };

    class Section : public KeyNode {
    public:
        explicit Section(std::string name);

        /// The comments and entries in file order.
        const std::vector<RefT<Node>>& getNodes() const { return nodes_; }

        /// The entry of exactly that name; a new one without values is
        /// appended when there is none.
        PtrT<Entry> makeEntry(const char* name);
        /// The entry of exactly that name, or an empty pointer.
        PtrT<Entry> findEntry(const char* name) const;
        /// Appends a comment.
        void addNode(const RefT<Comment>& comment);

        void write(std::ostream& out, const RefT<FilePath>& file, ErrorManager& errors,
                   Progress& progress) const override;

    private:
        std::vector<RefT<Node>> nodes_;
        std::map<std::string, Entry*, std::less<>> entries_; //!< owned through nodes_
    };

    // ---- the configuration ------------------------------------------------------

    Config();
    ~Config() override;
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    /// Removes all sections, entries and comments.
    void clear();

    /// The top-level nodes in file order: the sections, and the comments before
    /// the first section line or after a section line that failed.
    const std::vector<RefT<Node>>& getNodes() const { return nodes_; }
    /// The section of exactly that name, or an empty pointer.
    PtrT<Section> findSection(const char* name) const;

    /// Reads the named file into the configuration. Throws Ko::ErrorOpenFile
    /// when it cannot be opened; malformed lines and read failures go to
    /// `errors`. A progress slot that throws Ko::Abort ends the load; what was
    /// read stays.
    void load(const char* fileName, ErrorManager& errors, Progress& progress);
    void load(const std::string& fileName, ErrorManager& errors, Progress& progress);
    /// Reads a whole stream from its beginning; `name` is the file named in
    /// positions and messages.
    void load(std::istream& in, const char* name, ErrorManager& errors, Progress& progress);
    void load(std::istream& in, const std::string& name, ErrorManager& errors, Progress& progress);
    /// The lines that the last load read but kept nowhere: the malformed
    /// ones it reported, and the lines of entries outside any section,
    /// which it drops without a word. A program that saves its settings
    /// back would lose them.
    std::uint32_t getLinesLeftOut() const { return linesLeftOut_; }

    /// Writes the configuration to the named file through a temporary file
    /// that replaces the old one only when everything was written. Throws
    /// Ko::ErrorOpenFile when the file cannot be created; a failed write adds
    /// Ko::ErrorSaveFile to `errors` and leaves the old file untouched. A file
    /// in the user's settings folder (Ko::getUserConfigDir()) that does not
    /// exist yet gets that folder made first, with mode 0700.
    void save(const char* fileName, ErrorManager& errors, Progress& progress) const;
    void save(const std::string& fileName, ErrorManager& errors, Progress& progress) const;
    /// Writes to a stream; a failing stream adds Ko::ErrorSaveFile to `errors`
    /// and ends the save.
    void save(std::ostream& out, const char* name, ErrorManager& errors, Progress& progress) const;
    void save(std::ostream& out, const std::string& name, ErrorManager& errors, Progress& progress) const;

    // ---- typed access -------------------------------------------------------------
    //
    // Setters create the section and the entry when missing (at the end of the
    // file and of the section) and replace all values; an existing entry keeps
    // its place. Texts are stored escaped, numbers and truth values as they are
    // written: truth values as "1" or "0", integers in decimal, reals with 17
    // significant digits (floats with the suffix "f", as in 2.5f).
    //
    // Getters throw Ko::ErrorConfigSection or Ko::ErrorConfigEntry when the
    // setting is missing, and Ko::ErrorConfigTypeMismatch when a value does not
    // convert to its end or a single-value getter finds more than one value.
    // Integers are read in C notation (0x1F, 017, -5), truth values as numbers
    // (non-zero is true); leading blanks are allowed, trailing ones are not.

    void set(const char* section, const char* entry, const char* value);
    void set(const char* section, const char* entry, const std::string& value);
    void set(const char* section, const char* entry, const std::vector<std::string>& values);
    void set(const char* section, const char* entry, bool value);
    void set(const char* section, const char* entry, int value);
    void set(const char* section, const char* entry, unsigned int value);
    void set(const char* section, const char* entry, std::int64_t value);
    void set(const char* section, const char* entry, std::uint64_t value);
    void set(const char* section, const char* entry, float value);
    void set(const char* section, const char* entry, double value);
    void set(const char* section, const char* entry, const std::vector<bool>& values);
    void set(const char* section, const char* entry, const std::vector<Bool>& values);
    void set(const char* section, const char* entry, const int* values, std::size_t n);
    void set(const char* section, const char* entry, const unsigned int* values, std::size_t n);
    void set(const char* section, const char* entry, const std::int64_t* values, std::size_t n);
    void set(const char* section, const char* entry, const std::uint64_t* values, std::size_t n);
    void set(const char* section, const char* entry, const float* values, std::size_t n);
    void set(const char* section, const char* entry, const double* values, std::size_t n);

    /// The entry's values; valid until they are replaced or the configuration
    /// is cleared or destroyed.
    const std::vector<std::string>& getStrings(const char* section, const char* entry) const;
    /// The one value, or an empty text when there is none.
    const std::string& getString(const char* section, const char* entry) const;
    bool getBool(const char* section, const char* entry) const;
    int getInt(const char* section, const char* entry) const;
    unsigned int getUInt(const char* section, const char* entry) const;
    std::int64_t getInt64(const char* section, const char* entry) const;
    std::uint64_t getUInt64(const char* section, const char* entry) const;
    /// Accepts the suffix "f" that the float setter writes.
    float getFloat(const char* section, const char* entry) const;
    double getDouble(const char* section, const char* entry) const;

    std::vector<Bool> getBools(const char* section, const char* entry) const;
    std::vector<int> getInts(const char* section, const char* entry) const;
    std::vector<unsigned int> getUInts(const char* section, const char* entry) const;
    std::vector<std::int64_t> getInt64s(const char* section, const char* entry) const;
    std::vector<std::uint64_t> getUInt64s(const char* section, const char* entry) const;
    std::vector<float> getFloats(const char* section, const char* entry) const;
    std::vector<double> getDoubles(const char* section, const char* entry) const;

    /// The result of the matching getter; on a throw `value` is unchanged.
    void get(const char* section, const char* entry, std::string& value) const;
    void get(const char* section, const char* entry, bool& value) const;
    void get(const char* section, const char* entry, Bool& value) const;
    void get(const char* section, const char* entry, int& value) const;
    void get(const char* section, const char* entry, double& value) const;
    void get(const char* section, const char* entry, std::vector<std::string>& values) const;
    void get(const char* section, const char* entry, std::vector<Bool>& values) const;
    void get(const char* section, const char* entry, std::vector<int>& values) const;
    void get(const char* section, const char* entry, std::vector<double>& values) const;

    /// The path of a program's configuration file in the user's settings
    /// folder (Ko::getUserConfigDir()): `fileName`, a bare file name such as
    /// the program's own, with its extension replaced by ".ini".
    static std::string makeFilePath(const std::string& fileName);

private:
    PtrT<Section> makeSection(const char* name);
    /// Writes every node; false when the stream failed.
    bool writeNodes(std::ostream& out, const RefT<FilePath>& file, ErrorManager& errors, Progress& progress) const;
    PtrT<Entry> makeEntry(const char* section, const char* entry);

    std::vector<RefT<Node>> nodes_;
    std::map<std::string, Section*, std::less<>> sections_; //!< owned through nodes_
    std::uint32_t linesLeftOut_ = 0;
};

} // namespace Ko

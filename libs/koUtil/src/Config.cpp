#include <koUtil/Config.h>

#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/IniFile.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>

#include "platform/File.h"

#include <cerrno>
#include <ios>
#include <sstream>
#include <utility>

namespace Ko {

namespace {

// Far above any settings file; bounds what loading one may allocate.
constexpr std::size_t MaxFileSize = std::size_t(64) << 20;

void writeText(std::ostream& out, const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A fresh account has no settings folder yet: the first save into it makes
// it, with its parents, private to the user as the XDG base-directory
// convention asks. Files elsewhere get no folders made for them.
void makeSettingsFolderFor(const char* fileName) {
    const std::string& settings = getUserConfigDir();
    if (settings.empty()) return;
    std::string dir, name;
    splitFilePath(getLocFilePath(fileName).c_str(), dir, name);
    const std::string base = filePathCanonize(getLocFilePath(settings));
    const std::string target = filePathCanonize(dir);
    if (base.empty() || (target != base && target.rfind(base + "/", 0) != 0)) return;
    if (fileTest(target.c_str(), FileTest::IsDir)) return;
    Platform::makeDirs(target, base); // a failure shows when the file is created
}

} // namespace

// ---- nodes --------------------------------------------------------------------

Config::Comment::Comment(std::string aText) : text(std::move(aText)) {}

void Config::Comment::write(std::ostream& out, const RefT<FilePath>&, ErrorManager&, Progress&) const {
    std::string line;
    line.reserve(text.size() + 2);
    line += '#';
    line += text;
    line += '\n';
    writeText(out, line);
}

Config::KeyNode::KeyNode(std::string aName) : name(std::move(aName)) {}

Config::Entry::Entry(std::string aName) : KeyNode(std::move(aName)) {}

void Config::Entry::set(std::vector<std::string> values, bool escaped) {
    values_ = std::move(values);
    escaped_ = escaped;
}

void Config::Entry::set(std::string value, bool escaped) {
    values_.clear();
    values_.push_back(std::move(value));
    escaped_ = escaped;
}

void Config::Entry::write(std::ostream& out, const RefT<FilePath>&, ErrorManager&, Progress&) const {
    std::string line = name;
    line += '=';
    appendIniValues(line, values_, escaped_);
    line += '\n';
    writeText(out, line);
}

Config::Section::Section(std::string aName) : KeyNode(std::move(aName)) {}

PtrT<Config::Entry> Config::Section::makeEntry(const char* aName) {
    if (auto it = entries_.find(std::string_view(aName)); it != entries_.end()) return PtrT<Entry>(it->second);
    RefT<Entry> entry(new Entry(aName));
    entries_.emplace(entry->name, entry.get());
    nodes_.push_back(entry);
    return PtrT<Entry>(entry);
}

PtrT<Config::Entry> Config::Section::findEntry(const char* aName) const {
    auto it = entries_.find(std::string_view(aName));
    return it == entries_.end() ? PtrT<Entry>() : PtrT<Entry>(it->second);
}

void Config::Section::addNode(const RefT<Comment>& comment) { nodes_.push_back(comment); }

void Config::Section::write(std::ostream& out, const RefT<FilePath>& file, ErrorManager& errors,
                            Progress& progress) const {
    std::string line = "[";
    line += name;
    line += "]\n";
    writeText(out, line);
    for (const auto& node : nodes_) node->write(out, file, errors, progress);
}

// ---- the configuration --------------------------------------------------------

Config::Config() = default;

Config::~Config() = default;

void Config::clear() {
    sections_.clear();
    nodes_.clear();
}

PtrT<Config::Section> Config::findSection(const char* name) const {
    auto it = sections_.find(std::string_view(name));
    return it == sections_.end() ? PtrT<Section>() : PtrT<Section>(it->second);
}

PtrT<Config::Section> Config::makeSection(const char* name) {
    if (auto it = sections_.find(std::string_view(name)); it != sections_.end()) return PtrT<Section>(it->second);
    RefT<Section> section(new Section(name));
    sections_.emplace(section->name, section.get());
    nodes_.push_back(section);
    return PtrT<Section>(section);
}

// ---- loading --------------------------------------------------------------------

void Config::load(const char* fileName, ErrorManager& errors, Progress& progress) {
    // Read whole through the one reader of regular files: a FIFO or device
    // named as the settings file is refused, as is a file of absurd size.
    std::string bytes;
    linesLeftOut_ = 0;
    if (!readRegularFile(fileName, MaxFileSize, bytes)) {
        // A file that opened but is no regular file, too large or unreadable
        // is a load error like a failing read; anything else did not open.
        if (errno != EINVAL && errno != EFBIG && errno != EIO) throw ErrorOpenFile(fileName, CheckErrNo);
        errors.add(ErrorLoadFile(fileName, CheckErrNo));
        return;
    }
    std::istringstream in(std::move(bytes));
    load(in, fileName, errors, progress);
}

void Config::load(const std::string& fileName, ErrorManager& errors, Progress& progress) {
    load(fileName.c_str(), errors, progress);
}

void Config::load(std::istream& in, const std::string& name, ErrorManager& errors, Progress& progress) {
    load(in, name.c_str(), errors, progress);
}

void Config::load(std::istream& in, const char* name, ErrorManager& errors, Progress& progress) {
    const RefT<FilePath> file(new FilePath(name));
    linesLeftOut_ = 0;

    // The whole stream is read from its beginning, wherever it stood. A
    // stream that cannot seek is read from where it is.
    double total = 1;
    if (in.seekg(0, std::ios::end)) {
        const auto length = static_cast<std::streamoff>(in.tellg());
        if (length > 0) total = static_cast<double>(length);
        in.seekg(0, std::ios::beg);
    }
    if (!in.bad()) in.clear();
    progress.update(0.0);
    errno = 0; // so a read failure tells its own reason, not an older one

    Section* section = nullptr; // the current one; owned through nodes_
    std::uint32_t lineNo = 0;
    std::uint64_t consumed = 0;
    std::string line, next;
    const auto readFailed = [&] {
        if (!in.bad()) return false;
        errors.add(ErrorLoadFile(name, CheckErrNo));
        return true;
    };
    const auto error = [&](const char* literal) {
        errors.add(ErrorFile(FilePos(file, lineNo, static_cast<std::uint32_t>(line.size())), getLocText(literal)));
    };

    for (;;) {
        if (!readIniLine(in, line, consumed)) {
            readFailed();
            return;
        }
        // Editors that mark their files as UTF-8 put a byte-order mark
        // before the first line; it belongs to no section, key or comment.
        if (++lineNo == 1) dropUtf8Bom(line);
        const IniLine parsed = parseIniLine(line);
        switch (parsed.kind) {
            case IniLineKind::Blank: break;
            case IniLineKind::Comment: {
                RefT<Comment> comment(new Comment(std::string(parsed.name)));
                if (section)
                    section->addNode(comment);
                else
                    nodes_.push_back(comment);
                break;
            }
            case IniLineKind::Section: section = makeSection(std::string(parsed.name).c_str()).get(); break;
            case IniLineKind::NoRBracket:
                section = nullptr;
                ++linesLeftOut_;
                error(_ErrorNoRBracket);
                break;
            case IniLineKind::NoAssign:
                ++linesLeftOut_;
                error(_ErrorNoAssign);
                break;
            case IniLineKind::Entry: {
                const std::string key(parsed.name);
                const std::uint32_t firstLine = lineNo;
                IniValueReader reader;
                bool more = reader.start(parsed.value);
                bool failed = false;
                while (more) {
                    if (!readIniLine(in, next, consumed)) {
                        failed = readFailed();
                        break;
                    }
                    ++lineNo;
                    more = reader.next(next);
                }
                if (section)
                    section->makeEntry(key.c_str())->set(reader.finish(), true);
                else
                    linesLeftOut_ += lineNo - firstLine + 1;
                if (failed) return;
                break;
            }
        }
        progress.update(static_cast<double>(consumed) / total);
    }
}

// ---- saving ---------------------------------------------------------------------

bool Config::writeNodes(std::ostream& out, const RefT<FilePath>& file, ErrorManager& errors, Progress& progress) const {
    progress.update(0.0);
    errno = 0;
    try {
        const std::size_t n = nodes_.size();
        for (std::size_t i = 0; i < n; ++i) {
            nodes_[i]->write(out, file, errors, progress);
            if (!out) return false;
            progress.update(static_cast<double>(i) / static_cast<double>(n));
        }
        return static_cast<bool>(out.flush());
    } catch (const std::ios_base::failure&) {
        return false;
    }
}

void Config::save(std::ostream& out, const char* name, ErrorManager& errors, Progress& progress) const {
    const RefT<FilePath> file(new FilePath(name));
    if (!writeNodes(out, file, errors, progress)) errors.add(ErrorSaveFile(name, CheckErrNo));
}

void Config::save(std::ostream& out, const std::string& name, ErrorManager& errors, Progress& progress) const {
    save(out, name.c_str(), errors, progress);
}

void Config::save(const char* fileName, ErrorManager& errors, Progress& progress) const {
    // The old file is replaced only once the new one is complete on disk: a
    // failed save must not cost the user the settings they had.
    makeSettingsFolderFor(fileName);
    AtomicFile out;
    if (!out.open(fileName)) {
        errno = out.getErrNo();
        throw ErrorOpenFile(fileName, CheckErrNo);
    }
    const RefT<FilePath> file(new FilePath(fileName));
    std::ostringstream text;
    if (!writeNodes(text, file, errors, progress)) {
        errors.add(ErrorSaveFile(fileName, CheckErrNo));
        return;
    }
    if (!out.write(text.view()) || !out.commit()) {
        errno = out.getErrNo();
        errors.add(ErrorSaveFile(fileName, CheckErrNo));
    }
}

void Config::save(const std::string& fileName, ErrorManager& errors, Progress& progress) const {
    save(fileName.c_str(), errors, progress);
}

} // namespace Ko

// The node reference format and the registry of the published node lists.
#include <koTesuSimGUI/Formats.h>

#include <koTesuSim/core/Node.h>
#include <koUtil/Process.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>

#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace Ko::Tesu::Sim::GUI {

const char* const TargetNodeRef = "Ko::Tesu::Sim::Node::Ref";

namespace {

using NodeList = std::vector<RefT<Sim::Node>>;

static_assert(std::endian::native == std::endian::little, "the node payload is written as it lies in memory");

// Bytes 0 to 3 hold the process id, 4 to 7 are padding and 8 to 15 hold the key.
constexpr int NodePayloadSize = 16;

/// Published lists by key. Made on first use and never destroyed, so that
/// writers dying during static destruction can still withdraw.
std::unordered_map<std::uint64_t, const NodeList*>& publishedNodes() {
    static auto* lists = new std::unordered_map<std::uint64_t, const NodeList*>;
    return *lists;
}

// The key is the address of the vector itself, not its contents, so a copied or moved list has
// another key.
std::uint64_t keyOf(const NodeList& nodes) { return reinterpret_cast<std::uintptr_t>(&nodes); }

} // namespace

void addFormats(QMimeData& mimeData, const NodeList& nodes) {
    // Stores a pointer, not a copy: the caller must keep `nodes` alive and in place until
    // withdrawNodes(). Publishing the same list again just rewrites its entry.
    publishedNodes()[keyOf(nodes)] = &nodes;
    char bytes[NodePayloadSize] = {}; // the padding stays zero
    const std::int32_t pid = getProcessId();
    const std::uint64_t key = keyOf(nodes);
    std::memcpy(bytes, &pid, sizeof pid);
    std::memcpy(bytes + 8, &key, sizeof key);
    mimeData.setData(QLatin1String(TargetNodeRef), QByteArray(bytes, NodePayloadSize));
}

// Must run before the list dies, or the registry keeps a dangling pointer. A list that was never
// published is ignored.
void withdrawNodes(const NodeList& nodes) {
    auto& lists = publishedNodes();
    const auto it = lists.find(keyOf(nodes));
    if (it != lists.end() && it->second == &nodes) lists.erase(it);
}

// On false, `nodes` is left untouched.
bool getFromMimeData(const QMimeData& mimeData, NodeList& nodes) {
    const QString format = QLatin1String(TargetNodeRef);
    if (!mimeData.hasFormat(format)) return false;
    const QByteArray bytes = mimeData.data(format);
    if (bytes.size() != NodePayloadSize) return false;
    std::int32_t pid;
    std::uint64_t key;
    std::memcpy(&pid, bytes.constData(), sizeof pid);
    std::memcpy(&key, bytes.constData() + 8, sizeof key);
    // An address means something only in its own process, so a drag from another instance is
    // refused.
    if (pid != getProcessId()) return false;
    const auto& lists = publishedNodes();
    // The key is only looked up, never turned back into a pointer, so data outliving its list
    // yields false.
    const auto it = lists.find(key);
    if (it == lists.end()) return false;
    nodes = *it->second;
    return true;
}

} // namespace Ko::Tesu::Sim::GUI

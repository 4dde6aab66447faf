// The drag-and-drop format of simulation nodes inside one process,
// "Ko::Tesu::Sim::Node::Ref": 16 bytes, the writer's process id (4 bytes),
// 4 bytes of zeros, and an 8-byte key of the node list that the writer
// published. A reader follows the key only when this process published it
// and has not withdrawn it, so a stale or forged payload names nothing.
#pragma once

#include <koUtil/Ptr.h>

#include <vector>

class QMimeData;

namespace Ko::Tesu::Sim {
class Node;
}

namespace Ko::Tesu::Sim::GUI {

extern const char* const TargetNodeRef; //!< "Ko::Tesu::Sim::Node::Ref"

/// Publishes `nodes` and stores its reference in `mimeData`, replacing an
/// earlier one; other formats stay. The list must stay alive and in place
/// until withdrawNodes.
void addFormats(QMimeData& mimeData, const std::vector<RefT<Sim::Node>>& nodes);
/// Withdraws a list published by addFormats; every writer does so before its
/// list goes away.
void withdrawNodes(const std::vector<RefT<Sim::Node>>& nodes);
/// The published list that `mimeData` names, copied into `nodes`; false, and
/// `nodes` unchanged, for another format, a wrong size, another process or a
/// list that is not (or no longer) published.
bool getFromMimeData(const QMimeData& mimeData, std::vector<RefT<Sim::Node>>& nodes);

} // namespace Ko::Tesu::Sim::GUI

// The kinds of node the XML readers of the object-file parser deliver.
#pragma once

namespace Ko::Kest::Xml {

/// Node types of the text reader.
enum NodeType : int {
    NodeElement = 1,
    NodeText = 3,
    NodeCData = 4,
    NodeEntityRef = 5,
    NodeProcessingInstruction = 7,
    NodeComment = 8,
    NodeDocType = 10,
    NodeWhitespace = 13,
    NodeSignificantWhitespace = 14,
    NodeEndElement = 15,
};

} // namespace Ko::Kest::Xml

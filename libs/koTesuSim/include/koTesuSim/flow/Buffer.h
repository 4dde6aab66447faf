// Buffers: the places of the material flow that hold a product.
#pragma once

#include <koTesuSim/core/Node.h>

#include <string>

namespace Ko::Tesu::Sim {

/// A buffer node, a place that holds one product; values of type "buffer" (26) point to it.
class Buffer : public Node {
public:
    static const char* const StateInOps;    //!< "inOps"
    static const char* const StateMatL;     //!< "matL"
    static const char* const StateOutOps;   //!< "outOps"
    static const char* const StateProduct;  //!< "product"
    static const char* const StateResource; //!< "resource"

    TypeId getTypeId() const override;
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Buffer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Buffer() override;
};

} // namespace Ko::Tesu::Sim

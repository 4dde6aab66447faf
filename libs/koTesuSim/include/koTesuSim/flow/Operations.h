// The operations that move products between buffers.
#pragma once

#include <koTesuSim/flow/Operation.h>

#include <string>

namespace Ko::Tesu::Sim {

/// Joins the products of its input buffers into one.
class Assembly : public CondOp {
public:
    static const char* const StateInBufOut; //!< "inBufOut"
    static const char* const StateMountSub; //!< "mountSub"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Assembly(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Assembly() override;
};

/// Takes a product apart into its output buffers.
class Disassembly : public CondOp {
public:
    static const char* const StateMountSub; //!< "mountSub"
    static const char* const StateProducts; //!< "products"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Disassembly(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Disassembly() override;
};

/// Picks a product from one of its input buffers.
class Pick : public CondOp {
public:
    static const char* const StateDistance;  //!< "distance"
    static const char* const StateThreshold; //!< "threshold"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Pick(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Pick() override;
};

/// Places a product into one of its output buffers.
class Place : public CondOp {
public:
    static const char* const StateDistance;  //!< "distance"
    static const char* const StateThreshold; //!< "threshold"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Place(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Place() override;
};

/// Takes products out of the simulation.
class Sink : public CondOp {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Sink(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Sink() override;
};

/// Brings new products into the simulation.
class Source : public CondOp {
public:
    static const char* const StateProduct; //!< "product"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Source(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Source() override;
};

/// Moves a product from its input buffer to its output buffer.
class Transfer : public CondOp {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Transfer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Transfer() override;
};

/// Moves a product and writes a state of it on the way.
class SetValue : public CondOp {
public:
    static const char* const StatePedantic; //!< "pedantic"
    static const char* const StateState;    //!< "state"
    static const char* const StateValue;    //!< "value"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    SetValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~SetValue() override;
};

} // namespace Ko::Tesu::Sim

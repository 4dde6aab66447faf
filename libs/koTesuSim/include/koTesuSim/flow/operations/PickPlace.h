// The operations that move a product to the nearest buffer: Pick gathers
// from several buffers into one, Place spreads from one into several.
//
// "Distance" is how far the product's centre of gravity would move if it
// went from the frame of the buffer that holds it to a target buffer's
// frame, keeping its pose relative to the frame. A product moves to the
// candidate with the smallest distance within "threshold" (the later buffer
// on a tie; a NaN distance never qualifies). Each evaluation publishes the
// smallest distance and watches the "mat" of the resource bodies of the
// buffers concerned: when one moves the operation is queued, and queueing
// drops every connection. Buffers without a resource body are neither
// candidates nor watched.
#pragma once

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Operation.h>
#include <koUtil/Signal.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {

class Buffer;

/// Picks the product nearest to its output buffer's frame out of its input
/// buffers into the empty output buffer.
class Pick : public CondOp {
public:
    static const char* const StateDistance;  //!< "distance"
    static const char* const StateThreshold; //!< "threshold"

    /// The compiler's pick from `inBufs` into `outBuf`.
    Pick(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
         const std::vector<PtrT<Buffer>>& inBufs, const PtrT<Buffer>& outBuf, double threshold, bool mount);
    /// A pick of a trace being decoded.
    Pick(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    Pick(const Pick& source, ProjectImg& image, unsigned index);
    /// Disconnects the frame connection, then the buffer slots, last first.
    ~Pick() override;

    StateArrayT<TypePrimT<TypeIdBuffer>>& getStateInBufs() noexcept { return stateInBufs_; }
    StateT<TypePrimT<TypeIdBuffer>>& getStateOutBuf() noexcept { return stateOutBuf_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateThreshold() noexcept { return stateThreshold_; }
    StateT<TypePrimT<TypeIdBool>>& getStateMount() noexcept { return stateMount_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateDistance() noexcept { return stateDistance_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// Publishes the distance and picks: 1; 0 when the condition is false
    /// or no product qualifies (the output buffer full, or one without a
    /// resource body: "distance" +infinity); 2 without "mount" while the
    /// chosen product was mounted in this step. A degenerate matrix raises
    /// Ko::ErrorBadMatrix before anything changes.
    EvalExecRetType evalExec() override;
    /// Drops every connection.
    void onCheckEvalExec() override;

private:
    void onBufFrameMatSigSet(const StateT<TypePrimT<TypeIdMat4x4>>::SigSetData& data);

    StateArrayT<TypePrimT<TypeIdBuffer>> stateInBufs_;
    StateT<TypePrimT<TypeIdBuffer>> stateOutBuf_;
    StateT<TypePrimT<TypeIdDouble>> stateThreshold_;
    StateT<TypePrimT<TypeIdBool>> stateMount_;
    StateT<TypePrimT<TypeIdDouble>> stateDistance_;

    Signal::Connection frameConn_;             //!< to the output buffer's resource
    std::vector<Signal::Connection> bufConns_; //!< one per input buffer
};

/// Places the product of its input buffer into the nearest of its empty
/// output buffers.
class Place : public CondOp {
public:
    static const char* const StateDistance;  //!< "distance"
    static const char* const StateThreshold; //!< "threshold"

    /// The compiler's place from `inBuf` into `outBufs`.
    Place(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
          const PtrT<Buffer>& inBuf, const std::vector<PtrT<Buffer>>& outBufs, double threshold, bool mount);
    /// A place of a trace being decoded.
    Place(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    Place(const Place& source, ProjectImg& image, unsigned index);
    /// Disconnects the frame connection, then the buffer slots, last first.
    ~Place() override;

    StateT<TypePrimT<TypeIdBuffer>>& getStateInBuf() noexcept { return stateInBuf_; }
    StateArrayT<TypePrimT<TypeIdBuffer>>& getStateOutBufs() noexcept { return stateOutBufs_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateThreshold() noexcept { return stateThreshold_; }
    StateT<TypePrimT<TypeIdBool>>& getStateMount() noexcept { return stateMount_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateDistance() noexcept { return stateDistance_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// Publishes the distance and places: 1; 0 when the condition is false
    /// or no output buffer qualifies (the input buffer empty, or one without
    /// a resource body: "distance" +infinity); 2 with "mount" while the
    /// product was mounted in this step. A degenerate matrix raises
    /// Ko::ErrorBadMatrix before anything changes.
    EvalExecRetType evalExec() override;
    /// Drops every connection.
    void onCheckEvalExec() override;

private:
    void onBufFrameMatSigSet(const StateT<TypePrimT<TypeIdMat4x4>>::SigSetData& data);

    StateT<TypePrimT<TypeIdBuffer>> stateInBuf_;
    StateArrayT<TypePrimT<TypeIdBuffer>> stateOutBufs_;
    StateT<TypePrimT<TypeIdDouble>> stateThreshold_;
    StateT<TypePrimT<TypeIdBool>> stateMount_;
    StateT<TypePrimT<TypeIdDouble>> stateDistance_;

    Signal::Connection frameConn_;             //!< to the input buffer's resource
    std::vector<Signal::Connection> bufConns_; //!< one per output buffer
};

} // namespace Ko::Tesu::Sim

// Operations of the material flow: they take products out of input buffers
// and put products into output buffers. A process groups operations and is
// an operation itself.
//
// Every operation-buffer link runs both ways: an operation's "inBuf" and
// "inBufs" are listed in the buffer's "outOps", its "outBuf" and "outBufs"
// in the buffer's "inOps". The operation's side is saved.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class Buffer;
class Joint;

/// The abstract base. An operation belongs to a project (its "operations")
/// and may belong to a process (its "operations"); leaving the project
/// drops every relation.
class Operation : public Class {
public:
    /// "TesuOperation".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldProjectBackFields[2]; //!< {"operations"}
    static const char* const FieldParent;               //!< "parent"
    static const char* const FieldInBuf;                //!< "inBuf"
    static const char* const FieldInBufs;               //!< "inBufs"
    static const char* const FieldOutBuf;               //!< "outBuf"
    static const char* const FieldOutBufs;              //!< "outBufs"
    static const char* const FieldMount;                //!< "mount"
    static const char* const FieldInBufBackFields[2];   //!< {"outOps"}
    static const char* const FieldInBufsBackFields[2];  //!< {"outOps"}
    static const char* const FieldOutBufBackFields[2];  //!< {"inOps"}
    static const char* const FieldOutBufsBackFields[2]; //!< {"inOps"}

    ~Operation() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project; //!< not saved
    /// The process (or, for a process, the project) that lists it; set only
    /// from that side, not saved.
    FieldPtrDblLink parent;
    Ko::Kest::FieldBool disable;

protected:
    Operation();
    /// "disable"; the relations start empty.
    Operation(const Operation& src);

    // The buffer fields of the concrete operations, built in their order.
    struct InBuf : FieldPtrDblLinkT<Buffer> {
        explicit InBuf(Operation& op);
    };
    struct InBufs : MFieldPtrDblLinkT<Buffer> {
        explicit InBufs(Operation& op);
    };
    struct OutBuf : FieldPtrDblLinkT<Buffer> {
        explicit OutBuf(Operation& op);
    };
    struct OutBufs : MFieldPtrDblLinkT<Buffer> {
        explicit OutBufs(Operation& op);
    };

private:
    void init();
};

/// Runs the operations it lists; processes nest.
class Process : public Operation {
public:
    static const Ko::Kest::ClassInfo classInfo;            //!< "TesuProcess"
    static const char* const FieldOperations;              //!< "operations"
    static const char* const FieldOperationsBackFields[2]; //!< {"parent"}
    static const char* const FieldBuffers;                 //!< "buffers"

    Process();
    /// "buffers"; no operations, no buffer links.
    Process(const Process& src);
    ~Process() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    MFieldPtrDblLinkT<Operation> operations;
    Ko::Kest::MFieldPtrT<Buffer> buffers; //!< plain list, no back-links
    InBufs inBufs;
    OutBufs outBufs;
};

/// Joins products.
class Assembly : public Operation {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuAssembly"
    static const char* const FieldInBufOut;     //!< "inBufOut"
    static const char* const FieldMountSub;     //!< "mountSub"

    Assembly();
    Assembly(const Assembly& src);
    ~Assembly() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    InBufs inBufs;
    OutBuf outBuf;
    Ko::Kest::FieldInt inBufOut; //!< read as unsigned by the simulation
    Ko::Kest::FieldBool mount;
    Ko::Kest::FieldBool mountSub;
};

/// Separates products.
class Disassembly : public Operation {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuDisassembly"
    static const char* const FieldProducts;     //!< "products"
    static const char* const FieldMountSub;     //!< "mountSub"

    Disassembly();
    /// Copies "products" like the other plain fields.
    Disassembly(const Disassembly& src);
    ~Disassembly() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    InBuf inBuf;
    OutBufs outBufs;
    Ko::Kest::MFieldPtrT<Joint> products;
    Ko::Kest::FieldBool mount;
    Ko::Kest::FieldBool mountSub;
};

/// Takes products from several buffers.
class Pick : public Operation {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuPick"
    static const char* const FieldThreshold;    //!< "threshold"

    Pick();
    Pick(const Pick& src);
    ~Pick() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    InBufs inBufs;
    OutBuf outBuf;
    Ko::Kest::FieldReal threshold; //!< 0.01
    Ko::Kest::FieldBool mount;     //!< true
};

/// Puts products onto several buffers.
class Place : public Operation {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuPlace"
    static const char* const FieldThreshold;    //!< "threshold"

    Place();
    Place(const Place& src);
    ~Place() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    InBuf inBuf;
    OutBufs outBufs;
    Ko::Kest::FieldReal threshold; //!< 0.01
    Ko::Kest::FieldBool mount;     //!< true
};

/// Moves products like a transfer and sets a named state to a value.
class SetValue : public Operation {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuSetValue"
    static const char* const FieldState;        //!< "state"
    static const char* const FieldType;         //!< "type"
    static const char* const FieldValue;        //!< "value"
    static const char* const FieldPedantic;     //!< "pedantic"

    SetValue();
    SetValue(const SetValue& src);
    ~SetValue() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    InBuf inBuf;
    OutBuf outBuf;
    Ko::Kest::FieldBool mount;
    Ko::Kest::FieldString state;
    Ko::Kest::FieldString type;
    Ko::Kest::FieldString value;
    Ko::Kest::FieldBool pedantic;
};

/// Removes products.
class Sink : public Operation {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuSink"

    Sink();
    Sink(const Sink& src);
    ~Sink() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    InBuf inBuf;
};

/// Creates products.
class Source : public Operation {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuSource"
    static const char* const FieldProduct;      //!< "product"

    Source();
    Source(const Source& src);
    ~Source() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldPtrT<Joint> product;
    OutBuf outBuf;
    Ko::Kest::FieldBool mount;
};

/// Moves products from one buffer to another.
class Transfer : public Operation {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuTransfer"

    Transfer();
    Transfer(const Transfer& src);
    ~Transfer() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    InBuf inBuf;
    OutBuf outBuf;
    Ko::Kest::FieldBool mount;
};

} // namespace Ko::Tesu::Kest

// Operations of the material flow. Their copy constructors copy values and
// plain pointers (a process's "buffers", a source's "product"), never
// relations: the buffers, parent process and project of a copy are left to
// the graph copy.
#include <koTesuKest/automation/Operation.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Joint.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

// The first entry points to the parent's class info, so following these pointers leads from a
// concrete operation through Operation to Class.
const Ko::Kest::ClassInfo Operation::classInfo = {&Class::classInfo, "TesuOperation"};
// Back-field arrays name the field on the other object that mirrors a link, and end with nullptr.
// Here the project lists the operation under "operations".
const char* const Operation::FieldProjectBackFields[2] = {"operations", nullptr};
const char* const Operation::FieldParent = "parent";
const char* const Operation::FieldInBuf = "inBuf";
const char* const Operation::FieldInBufs = "inBufs";
const char* const Operation::FieldOutBuf = "outBuf";
const char* const Operation::FieldOutBufs = "outBufs";
const char* const Operation::FieldMount = "mount";
// The names cross over: a buffer that an operation takes from records it under "outOps", since
// parts leave that buffer, and a buffer it fills records it under "inOps". The single and the list
// forms share these names, so a buffer keeps one list per direction whichever form the operation
// uses.
const char* const Operation::FieldInBufBackFields[2] = {"outOps", nullptr};
const char* const Operation::FieldInBufsBackFields[2] = {"outOps", nullptr};
const char* const Operation::FieldOutBufBackFields[2] = {"inOps", nullptr};
const char* const Operation::FieldOutBufsBackFields[2] = {"inOps", nullptr};

// These four nested types fix the field name, back fields and flags, so a concrete operation
// passes only itself. Which of them a class holds decides how many buffers it can have on each
// side.
Operation::InBuf::InBuf(Operation& op) : FieldPtrDblLinkT(op, FieldInBuf, FieldInBufBackFields, 0) {}
Operation::InBufs::InBufs(Operation& op) : MFieldPtrDblLinkT(op, FieldInBufs, FieldInBufsBackFields, 0) {}
Operation::OutBuf::OutBuf(Operation& op) : FieldPtrDblLinkT(op, FieldOutBuf, FieldOutBufBackFields, 0) {}
Operation::OutBufs::OutBufs(Operation& op) : MFieldPtrDblLinkT(op, FieldOutBufs, FieldOutBufsBackFields, 0) {}

// The parent link gets no back fields of its own, as the pairing is declared from the process's
// side, in FieldOperationsBackFields. Both upward links are transient, while the lists that point
// down, such as a process's operations, have flags 0.
Operation::Operation()
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      parent(*this, FieldParent, nullptr, Field::FlagTransient),
      disable(*this, FieldDisable) {
    init();
}

// The subclasses follow the same pattern: a field built from its name starts fresh, one built from
// the field of src takes over its content. A new field has to be added to both constructors, and
// passing only its name here would silently drop its value on every copy.
Operation::Operation(const Operation& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      parent(*this, FieldParent, nullptr, Field::FlagTransient),
      disable(*this, src.disable) {
    init();
}

Operation::~Operation() = default;

// Called from both constructors, because the copy constructor does not delegate to the default one
// and would otherwise leave its own project link unregistered.
void Operation::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Operation::getClassInfo() const { return classInfo; }

// The qualified call picks the get of the FieldPtrDblLink base instead of one that the field's own
// type may declare, and the result is then wrapped as a DataClass reference.
RefT<DataClass> Operation::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

const Ko::Kest::ClassInfo Process::classInfo = {&Operation::classInfo, "TesuProcess"};
const char* const Process::FieldOperations = "operations";
// Pairs the list with each child's "parent" field. Selecting a path for a nested operation depends
// on both sides agreeing: it follows "parent" up to the process and then looks for the child in
// "operations".
const char* const Process::FieldOperationsBackFields[2] = {"parent", nullptr};
const char* const Process::FieldBuffers = "buffers";

Process::Process()
    : operations(*this, FieldOperations, FieldOperationsBackFields, 0),
      buffers(*this, FieldBuffers),
      inBufs(*this),
      outBufs(*this) {}
// The copy starts with no child operations, yet its buffers field still names what the original's
// does. A copy made by this constructor alone is therefore not a complete process.
Process::Process(const Process& src)
    : Operation(src),
      operations(*this, FieldOperations, FieldOperationsBackFields, 0),
      buffers(*this, src.buffers),
      inBufs(*this),
      outBufs(*this) {}
Process::~Process() = default;
const Ko::Kest::ClassInfo& Process::getClassInfo() const { return classInfo; }
// cloneOf receives *this as a Process, so the static type is the concrete one. Each concrete
// operation overrides clone for that reason; a class that inherited it would be handed on as its
// parent type.
RefT<Ko::Kest::Object> Process::clone() const { return Ko::Kest::cloneOf(*this); }
// The path walk compares this exact id with ClassId::Process before it reads "operations", so a
// class derived from Process that returned another id would not be accepted there as a parent.
ClassId Process::getClassId() const { return ClassId::Process; }

const Ko::Kest::ClassInfo Assembly::classInfo = {&Operation::classInfo, "TesuAssembly"};
const char* const Assembly::FieldInBufOut = "inBufOut";
const char* const Assembly::FieldMountSub = "mountSub";

// Several inputs lead to one output. inBufOut is a field apart from the linked inBufs: it has no
// back fields here, and a copy keeps it while the input links start fresh.
Assembly::Assembly()
    : inBufs(*this),
      outBuf(*this),
      inBufOut(*this, FieldInBufOut),
      mount(*this, FieldMount),
      mountSub(*this, FieldMountSub) {}
Assembly::Assembly(const Assembly& src)
    : Operation(src),
      inBufs(*this),
      outBuf(*this),
      inBufOut(*this, src.inBufOut),
      mount(*this, src.mount),
      mountSub(*this, src.mountSub) {}
Assembly::~Assembly() = default;
const Ko::Kest::ClassInfo& Assembly::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> Assembly::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId Assembly::getClassId() const { return ClassId::Assembly; }

const Ko::Kest::ClassInfo Disassembly::classInfo = {&Operation::classInfo, "TesuDisassembly"};
const char* const Disassembly::FieldProducts = "products";
const char* const Disassembly::FieldMountSub = "mountSub";

// Mirrors Assembly with one input and several outputs, and has products where Assembly has
// inBufOut.
Disassembly::Disassembly()
    : inBuf(*this),
      outBufs(*this),
      products(*this, FieldProducts),
      mount(*this, FieldMount),
      mountSub(*this, FieldMountSub) {}
Disassembly::Disassembly(const Disassembly& src)
    : Operation(src),
      inBuf(*this),
      outBufs(*this),
      products(*this, src.products),
      mount(*this, src.mount),
      mountSub(*this, src.mountSub) {}
Disassembly::~Disassembly() = default;
const Ko::Kest::ClassInfo& Disassembly::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> Disassembly::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId Disassembly::getClassId() const { return ClassId::Disassembly; }

const Ko::Kest::ClassInfo Pick::classInfo = {&Operation::classInfo, "TesuPick"};
const char* const Pick::FieldThreshold = "threshold";

// Threshold starts at 0.01 and mount at true, both with flags 0; Assembly, by contrast, gives its
// mount no initial value.
Pick::Pick()
    : inBufs(*this), outBuf(*this), threshold(*this, FieldThreshold, 0, 0.01), mount(*this, FieldMount, 0, true) {}
// Passing the source's fields keeps edited settings: a threshold changed to 0.05 stays 0.05 in the
// copy instead of going back to 0.01.
Pick::Pick(const Pick& src)
    : Operation(src), inBufs(*this), outBuf(*this), threshold(*this, src.threshold), mount(*this, src.mount) {}
Pick::~Pick() = default;
const Ko::Kest::ClassInfo& Pick::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> Pick::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId Pick::getClassId() const { return ClassId::Pick; }

const Ko::Kest::ClassInfo Place::classInfo = {&Operation::classInfo, "TesuPlace"};
const char* const Place::FieldThreshold = "threshold";

// Same settings and defaults as Pick with the buffer sides swapped: one input, several outputs.
Place::Place()
    : inBuf(*this), outBufs(*this), threshold(*this, FieldThreshold, 0, 0.01), mount(*this, FieldMount, 0, true) {}
Place::Place(const Place& src)
    : Operation(src), inBuf(*this), outBufs(*this), threshold(*this, src.threshold), mount(*this, src.mount) {}
Place::~Place() = default;
const Ko::Kest::ClassInfo& Place::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> Place::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId Place::getClassId() const { return ClassId::Place; }

const Ko::Kest::ClassInfo SetValue::classInfo = {&Operation::classInfo, "TesuSetValue"};
const char* const SetValue::FieldState = "state";
const char* const SetValue::FieldType = "type";
const char* const SetValue::FieldValue = "value";
const char* const SetValue::FieldPedantic = "pedantic";

SetValue::SetValue()
    : inBuf(*this),
      outBuf(*this),
      mount(*this, FieldMount),
      state(*this, FieldState),
      type(*this, FieldType),
      value(*this, FieldValue),
      pedantic(*this, FieldPedantic) {}
// All five settings come from src and only the two buffer links start fresh, so the copy would set
// the same value but is not yet placed in the flow.
SetValue::SetValue(const SetValue& src)
    : Operation(src),
      inBuf(*this),
      outBuf(*this),
      mount(*this, src.mount),
      state(*this, src.state),
      type(*this, src.type),
      value(*this, src.value),
      pedantic(*this, src.pedantic) {}
SetValue::~SetValue() = default;
const Ko::Kest::ClassInfo& SetValue::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> SetValue::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId SetValue::getClassId() const { return ClassId::SetValue; }

const Ko::Kest::ClassInfo Sink::classInfo = {&Operation::classInfo, "TesuSink"};

Sink::Sink() : inBuf(*this) {}
// Beyond the Operation part there is nothing to take over, as the one field is a buffer link.
Sink::Sink(const Sink& src) : Operation(src), inBuf(*this) {}
Sink::~Sink() = default;
const Ko::Kest::ClassInfo& Sink::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> Sink::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId Sink::getClassId() const { return ClassId::Sink; }

const Ko::Kest::ClassInfo Source::classInfo = {&Operation::classInfo, "TesuSource"};
const char* const Source::FieldProduct = "product";

// Has an output but no input buffer, the counterpart of Sink; code that handles operations in
// general can't expect both sides to exist.
Source::Source() : product(*this, FieldProduct), outBuf(*this), mount(*this, FieldMount) {}
Source::Source(const Source& src)
    : Operation(src), product(*this, src.product), outBuf(*this), mount(*this, src.mount) {}
Source::~Source() = default;
const Ko::Kest::ClassInfo& Source::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> Source::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId Source::getClassId() const { return ClassId::Source; }

const Ko::Kest::ClassInfo Transfer::classInfo = {&Operation::classInfo, "TesuTransfer"};

// One input and one output, the same buffer shape as SetValue but with mount as its only setting.
Transfer::Transfer() : inBuf(*this), outBuf(*this), mount(*this, FieldMount) {}
Transfer::Transfer(const Transfer& src) : Operation(src), inBuf(*this), outBuf(*this), mount(*this, src.mount) {}
Transfer::~Transfer() = default;
const Ko::Kest::ClassInfo& Transfer::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> Transfer::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId Transfer::getClassId() const { return ClassId::Transfer; }

} // namespace Ko::Tesu::Kest

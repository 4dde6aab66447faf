// A small compiled cell that whole scripts run against: bodies, sensors, one
// node of each other kind, objects with their model objects, the script's
// own object with states of the kinds a binding meets, and defines of every
// class. Header only, so that the fuzz target can use it too.
#pragma once

#include "support/TestNodes.h"

#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/model/Object.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/kinematics/Body.h>

#include <string>

namespace Ko::Tesu::Sim::TestSupport {

/// Bodies "B", "B", "C" with a double "v"; sensors "S1", "S1", "S2"; a
/// joint, buffer, operation, port driver and controller; objects X1 and X2,
/// both named "X", with a double "d"; the script's object O with "p"
/// (holds X1), "e" (empty), "a" (X1, empty, X2), "d" (double), "b" (bool),
/// "i" (int32), "body" (body) and "q" (holds the port driver). The model
/// objects of O, X1 and X2 map to their nodes; `lost` has no node. Defines:
/// ">>>k<<<" the constant "2 * 21", ">>>n<<<" the node X1, ">>>nd<<<" the
/// node `lost`, ">>>sd<<<" the double "d" of X1, ">>>sdd<<<" `lost`'s "d"
/// with the default X2 "d", ">>>sz<<<" the state "zz" of X1.
struct ScriptCell {
    using KestObject = Ko::Tesu::Kest::Object;

    Project& project;
    RefT<Body> b0 = makeNode<Body>(project, "B0", "B"), b1 = makeNode<Body>(project, "B1", "B"),
               c = makeNode<Body>(project, "C", "C");
    RefT<Sensor> s0 = makeNode<Sensor>(project, "S1a", "S1"), s1 = makeNode<Sensor>(project, "S1b", "S1"),
                 s2 = makeNode<Sensor>(project, "S2", "S2");
    RefT<Joint> joint = makeNode<Joint>(project, "J", "J");
    RefT<Buffer> buffer = makeNode<Buffer>(project, "Bu", "Bu");
    RefT<Operation> operation = makeNode<Operation>(project, "Op", "Op");
    RefT<PortDrv> portDrv = makeNode<PortDrv>(project, "P", "P");
    RefT<Ctrl> ctrl = makeNode<Ctrl>(project, "Ct", "Ct");
    RefT<Object> o = makeNode<Object>(project, "O", "O"), x1 = makeNode<Object>(project, "X1", "X"),
                 x2 = makeNode<Object>(project, "X2", "X");
    RefT<KestObject> modelO{new KestObject()}, modelX1{new KestObject()}, modelX2{new KestObject()},
        lost{new KestObject()};
    ActionScript::Context::NodeMap nodes;
    ActionScript::Context::DefineMap defines;

    ScriptCell(Project& aProject, ErrorManager& errors) : project(aProject) {
        const auto state = [&](Node& node, const char* name, TypeId id, const RefT<Expr>& value = RefT<Expr>()) {
            newState(SrcRef(), node, name, false, id, value, errors);
        };
        for (const RefT<Body>& b : {b0, b1, c}) state(*b, "v", TypeIdDouble);
        for (const RefT<Object>& x : {o, x1, x2}) state(*x, "d", TypeIdDouble);
        state(*o, "p", TypeIdObject, newExprConst(SrcRef(), x1, errors));
        state(*o, "e", TypeIdObject);
        const RefT<State> a = newStateArray(SrcRef(), *o, "a", false, TypeIdObject, RefT<Expr>(), errors);
        static_cast<StateArrayT<TypePrimT<TypeIdObject>>&>(*a).set(
            Step(), {PtrT<Object>(x1), PtrT<Object>(), PtrT<Object>(x2)});
        state(*o, "b", TypeIdBool);
        state(*o, "i", TypeIdInt32);
        state(*o, "body", TypeIdBody);
        state(*o, "q", TypeIdPortDrv, newExprConst(SrcRef(), portDrv, errors));

        nodes.emplace(modelO, o);
        nodes.emplace(modelX1, x1);
        nodes.emplace(modelX2, x2);

        using namespace Ko::Tesu::Kest;
        RefT<ActionScriptDefineConst> k(new ActionScriptDefineConst());
        k->text.set("2 * 21");
        add("k", k);
        add("n", nodeDefine(modelX1));
        add("nd", nodeDefine(lost));
        add("sd", stateDefine(modelX1, "d"));
        const RefT<ActionScriptDefineState> sdd = stateDefine(lost, "d");
        sdd->nodeDefault.set(PtrT<Ko::Kest::Object>(modelX2));
        sdd->stateDefault.set("d");
        add("sdd", sdd);
        add("sz", stateDefine(modelX1, "zz"));
    }

    /// `context` compiles O's script against the cell.
    void attach(ActionScript::Context& context) const {
        context.thisObject = o;
        context.nodes = &nodes;
        context.defines = &defines;
    }

    static double value(const Node& node, const char* name) {
        return static_cast<const StateT<TypePrimT<TypeIdDouble>>&>(*node.getStates().find(name)->second).getValue();
    }

private:
    void add(const std::string& name, const RefT<Ko::Tesu::Kest::ActionScriptDefine>& define) {
        define->name.set(name);
        defines.emplace(">>>" + name + "<<<", define);
    }
    static RefT<Ko::Tesu::Kest::ActionScriptDefineNode> nodeDefine(const RefT<KestObject>& object) {
        RefT<Ko::Tesu::Kest::ActionScriptDefineNode> d(new Ko::Tesu::Kest::ActionScriptDefineNode());
        d->object.set(PtrT<Ko::Kest::Object>(object));
        return d;
    }
    static RefT<Ko::Tesu::Kest::ActionScriptDefineState> stateDefine(const RefT<KestObject>& node, const char* name) {
        RefT<Ko::Tesu::Kest::ActionScriptDefineState> d(new Ko::Tesu::Kest::ActionScriptDefineState());
        d->type.set("double");
        d->node.set(PtrT<Ko::Kest::Object>(node));
        d->state.set(name);
        return d;
    }
};

} // namespace Ko::Tesu::Sim::TestSupport

// The select-and-place tool's mouse: selection by click and pick menu, the
// manipulator's grips, the drag of the selection, the pick-menu scroll.
#include <koTesuKestGUI/SelectAndPlace.h>

#include <koGUI/Drag.h>
#include <koKest/Copy.h>
#include <koKestGUI/ObjectMimeData.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKestGL/Grid.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/PickMenuKinds.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <cmath>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// A press is resolved in a fixed order: objects from v.pick(), the rotation grip, the centre grip,
// then the scene itself. The outcome is kept in pickMenu or in state, and onMouseMove and
// onMouseButtonRelease continue from there.
bool SelectAndPlace::onMouseButtonPress(View3d& v, QMouseEvent& e, MouseContext& ctx) {
    if (e.button() != Qt::LeftButton) return false;
    if (!view) setView3d(&v);
    pressSegment = ctx.seg;
    pressPos = e.pos();
    const std::vector<RefT<DataClass>> items = v.pick(e.pos().x(), e.pos().y());
    if (!items.empty()) {
        std::vector<RefT<Kest::DataClass>> objects;
        objects.reserve(items.size());
        for (const RefT<DataClass>& item : items) objects.emplace_back(item->get());
        pickMenu = makePickMenu(v, objects, e.pos());
        pickMenuView = &v;
    } else if (rotate.get() && box.valid && v.pickGrip(ctx, rotGripPos)) {
        v.setGridOrig(rotCenter);
        // The grid box is given in grid coordinates, so the inverse must belong to the same matrix
        // that went to setGridOrig.
        v.setGridBox(box.getTransformed(rotCenter.invertTR()));
        v.setGridPivot(Vector3T<double>());
        // Rotation starts only if the press ray meets the polar grid. Both angles start equal, so
        // getRotation() turns by nothing until the pointer moves.
        if (const auto [hit, a] = v.isectPolarGrid(pressSegment); hit) {
            state = 6;
            v.setGridType(GL::Grid::TypePolar);
            rotAngle0 = rotAngle = a;
        }
    } else if (rotate.get() && box.valid && v.pickGrip(ctx, rotCenter.getTranslation())) {
        // State 4 only arms the centre drag. onMouseMove raises it to 5 once the pointer has
        // travelled far enough, so a plain click on the grip leaves rotCenter as it was.
        state = 4;
        placeMat = baseMat = rotCenter;
        v.setGridType(GL::Grid::TypeCart);
        v.setGridOrig(baseMat);
        v.setGridPivot(Vector3T<double>());
        v.setGridBox(box.getTransformed(baseMat.invertTR()));
    } else {
        v.setGridBox(BBoxT<double>());
        v.update();
        const auto [hit, obj] = v.pickGL(ctx);
        // An object not yet shown as selected gets a pick menu, and the release decides about it.
        // One that is already selected starts a drag instead.
        if (obj && hit.hlMode != GL::HLModeSel) {
            v.setHighlight(obj);
            pickMenu = makePickMenu(v, obj, e.pos());
            pickMenuView = &v;
            if (v.orbitOnSelect.get()) v.centerOrbit.set(hit.pos);
        } else if (obj) {
            // The grab frame has to be set at the hit point before dragSelection runs, because
            // placements are measured from baseMat.
            if (box.valid && !refCSes.empty()) {
                state = 1;
                initPlace(Matrix4x4T<double>::makeTranslation(hit.pos));
            }
            dragSelection(v);
            state = 0;
        } else {
            // Remembers a press on empty space; the release clears the selection for it unless
            // Ctrl is held.
            state = 1;
        }
    }
    updateDeco();
    sigUpdate.emit(SigVoidData());
    return true;
}

// Hands the selected objects and fresh copies of them to a drag. Entries whose object yields a
// null reference are left out.
void SelectAndPlace::dragSelection(View3d& v) {
    dragObjs.clear();
    for (const auto& entry : v.getSelection())
        if (const RefT<Kest::DataClass> object(entry.first); object) dragObjs.emplace_back(object);
    {
        Ko::Kest::Copy::Context copies;
        dragCopies = copies.copy(dragObjs);
        copies.end();
    }
    {
        // The mime data is given the addresses of the member lists dragObjs and dragCopies, so
        // neither list may change until exec() has returned.
        Ko::GUI::Drag drag(&v);
        drag.setMimeData(Ko::Kest::GUI::createMimeData(v.getXmlExporter(), &dragObjs, &dragCopies));
        drag.setPixmap(v.makeDragPixmap(dragObjs));
        drag.exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::LinkAction);
    }
    // The data went with the drag: nobody may read the lists any more, and
    // the copies need not live on.
    Ko::Kest::GUI::withdrawObjs(dragObjs);
    Ko::Kest::GUI::withdrawObjs(dragCopies);
    // Clearing comes last, since withdrawObjs needs the lists with their contents.
    dragObjs.clear();
    dragCopies.clear();
}

// With no left button down the tool just attaches to the view under the pointer and returns false,
// which leaves the event to others. With it down the move serves either an open pick menu or the
// rotation grips.
bool SelectAndPlace::onMouseMove(View3d& v, QMouseEvent& e, MouseContext& ctx) {
    // Qt reports no single button() for a move, so the held buttons are tested.
    if (!(e.buttons() & Qt::LeftButton)) {
        setView3d(&v);
        updateDeco();
        return false;
    }
    if (pickMenu) {
        // Taken before setActive replaces hoverItem, so that the highlight is set again only when
        // the pointer has reached another item.
        const PtrT<PickMenuItem> previous = hoverItem;
        hoverItem = pickMenu->setActive(e.pos());
        const RefT<PickMenuItem> item(hoverItem);
        if (item) planPickMenuScroll(v, e.pos(), *item);
        if (item.get() != previous.get()) {
            const auto* entry = dynamic_cast<const PickMenuItemClass*>(item.get());
            v.setHighlight(entry ? RefT<Kest::DataClass>(entry->get()) : RefT<Kest::DataClass>());
        }
    } else if (rotate.get()) {
        // The distance is the sum of both axes: with a start distance of 10 pixels, 6 across and 4
        // down begin the drag.
        if (state == 4 && (pressPos - e.pos()).manhattanLength() >= QApplication::startDragDistance()) {
            Vector3T<double> world, grid;
            // Only whether the press ray meets the grid counts here; the two points are not used.
            // On a miss the state stays 4 and the next move tries again.
            if (v.getGrid() && v.isectGrid(pressSegment, world, grid))
                state = 5;
            else
                v.setGridBox(BBoxT<double>());
        }
        // Deliberately no else: the event that raises the state to 5 also places the centre.
        if (state == 5) {
            // Must precede pickPlace, which intersects the grid that this call may have moved onto
            // the frame under the cursor.
            updateGrid(ctx);
            Matrix4x4T<double> placed, local;
            if (pickPlace(ctx, placed, local, false).first) {
                placeMat = placed;
                // A copy of the box is stretched to reach the moved centre, while box itself keeps
                // the selection's extent. The grid origin is read afresh because pickPlace may
                // have changed it.
                BBoxT<double> grown = box;
                grown.add(placed.getTranslation());
                v.setGridBox(grown.getTransformed(v.getGridOrig().invertTR()));
            }
        } else if (state == 6 && v.getGrid()) {
            // When the ray misses the grid, the last angle stands. Only the preview matrix changes
            // here; the coordinate systems are written on release.
            if (const auto [hit, a] = v.isectPolarGrid(ctx.seg); hit) {
                rotAngle = a;
                v.matHL2.set(getRotation());
            }
        }
    }
    updateDeco();
    sigUpdate.emit(SigVoidData());
    return true;
}

// Either settles the pick menu or finishes what state stands for, and both ways end in state 0.
bool SelectAndPlace::onMouseButtonRelease(View3d& v, QMouseEvent& e, MouseContext&) {
    if (e.button() != Qt::LeftButton) return false;
    v.setHighlight(RefT<Kest::DataClass>());
    const bool ctrl = e.modifiers() & Qt::ControlModifier;
    if (pickMenu) {
        // The item is looked up again at the release position, so the choice does not hang on the
        // last move event.
        const RefT<PickMenuItem> item(pickMenu->setActive(e.pos()));
        if (item) {
            RefT<Kest::DataClass> obj;
            Ko::Kest::Path path;
            if (const auto* entry = dynamic_cast<const PickMenuItemDataClass*>(item.get())) {
                obj = RefT<Kest::DataClass>(entry->get());
                entry->get(path);
            }
            if (!ctrl) {
                v.setSelection(path);
            } else if (obj) {
                // Ctrl toggles the object; a new one goes last.
                std::vector<Ko::Kest::Path> paths;
                // The selection is rebuilt without the clicked object. With A and B selected, Ctrl
                // on A leaves B, and Ctrl on C gives A, B, C.
                bool selected = false;
                for (const auto& sel : v.getSelection()) {
                    if (sel.first.get() == obj.get())
                        selected = true;
                    else
                        paths.push_back(sel.second);
                }
                if (!selected) paths.push_back(path);
                v.setSelection(paths);
            }
        } else if (!ctrl) {
            v.setSelection(RefT<Kest::DataClass>());
        }
        // Dropping the menu also ends a running scroll, whose next tick finds no menu and stops
        // the timer.
        pickMenu = RefT<PickMenu>();
        pickMenuView = nullptr;
        hoverItem = PtrT<PickMenuItem>();
    } else {
        switch (state) {
            case 1:
                if (!ctrl) {
                    v.setGridBox(BBoxT<double>());
                    v.setSelection(RefT<Kest::DataClass>());
                    sigUpdate.emit(SigVoidData());
                }
                break;
            case 5:
                // The dragged centre is taken over only now; until the release it lives in
                // placeMat.
                rotCenter = placeMat;
                decoDirty = true;
                updateDeco();
                break;
            // Runs before the grid type is reset below, as getRotation() still asks the view for
            // the grid normal.
            case 6: commitRotation(); break;
            default: break;
        }
        // Whatever the press showed of the grid goes with the release.
        v.setGridBox(BBoxT<double>());
        v.update();
        v.setGridType(GL::Grid::TypeNone);
    }
    state = 0;
    sigUpdate.emit(SigVoidData());
    return true;
}

// An empty list gives a null menu, which the move and release handlers treat as no menu at all. A
// single object goes through the overload that picks an item by its kind.
RefT<PickMenu> SelectAndPlace::makePickMenu(View3d& v, const std::vector<RefT<Kest::DataClass>>& objects,
                                            const QPoint& pos) {
    if (objects.empty()) return {};
    if (objects.size() == 1) return makePickMenu(v, objects.front(), pos);
    return RefT<PickMenu>(new PickMenuDataClasses(v, objects, pos));
}

// The first cast that succeeds decides the item, so a class derived from another in this chain
// must be tested before its base. Objects of no listed kind get the general item.
RefT<PickMenu> SelectAndPlace::makePickMenu(View3d& v, const RefT<Kest::DataClass>& object, const QPoint& pos) {
    if (!object) return {};
    RefT<PickMenuItemDataClass> item;
    if (auto* body = dynamic_cast<Kest::Body*>(object.get())) // tracks too
        item = RefT<PickMenuItemDataClass>(new PickMenuBody(v, PtrT<Kest::Body>(body), true));
    else if (auto* buffer = dynamic_cast<Kest::Buffer*>(object.get()))
        item = RefT<PickMenuItemDataClass>(new PickMenuBuffer(v, PtrT<Kest::Buffer>(buffer)));
    else if (auto* frame = dynamic_cast<Kest::Frame*>(object.get()))
        item = RefT<PickMenuItemDataClass>(new PickMenuFrame(v, PtrT<Kest::Frame>(frame), true));
    else if (auto* joint = dynamic_cast<Kest::Joint*>(object.get()))
        item = RefT<PickMenuItemDataClass>(new PickMenuJoint(v, PtrT<Kest::Joint>(joint), true, {}));
    else
        item = RefT<PickMenuItemDataClass>(new PickMenuItemDataClass(v, object, true, false));
    return RefT<PickMenu>(new PickMenuDataClasses(v, std::vector<RefT<PickMenuItemDataClass>>{item}, pos));
}

namespace {

// The offset that brings [low, high] inside [0, size] on the cursor's half.
int scrollOffset(int cursor, int low, int high, int size) {
    // With size 800, a cursor at 100 and low -30 give 30, and a cursor at 700 with high 830 gives
    // -30. An overhang on the half away from the cursor is ignored.
    if (cursor < size / 2) return low < 0 ? -low : 0;
    return high > size ? size - high : 0;
}

// Halves go up for negative values too: 2.5 becomes 3 and -2.5 becomes -2.
int roundHalfUp(double x) { return static_cast<int>(std::floor(x + 0.5)); }

} // namespace

// Scrolls the menu so that the hovered item and a margin of one item height come into view. An
// item 20 high at x = 10, hovered in the left half, asks for a shift of 10.
void SelectAndPlace::planPickMenuScroll(View3d& v, const QPoint& cursor, const PickMenuItem& item) {
    const QRect rect = item.getRect();
    const int m = rect.height();
    const int dx = scrollOffset(cursor.x(), rect.x() - m, rect.x() + rect.width() + m, v.width());
    const int dy = scrollOffset(cursor.y(), rect.y() - m, rect.y() + rect.height() + m, v.height());
    // Done before the early return, so that reaching an item in full view also ends the pull
    // towards an older target.
    QObject::disconnect(connections.scroll);
    if (dx == 0 && dy == 0) return;
    const QPoint start = pickMenu->getPos();
    const QPoint target = start + QPoint(dx, dy);
    const Time end = v.getNow() + Time(v.pickMenuScrollTime.get());
    // The slot holds the view as a PtrT and checks it at each tick, so a view that has gone stops
    // the timer.
    connections.scroll =
        QObject::connect(&pickMenuScroll, &QTimer::timeout, [this, pv = PtrT<View3d>(&v), end, start, target] {
            if (const RefT<View3d> alive(pv); alive)
                onQTimerPickMenuScrollSigTimeout(*alive, end, start, target);
            else
                pickMenuScroll.stop();
        });
    pickMenuScroll.start();
}

// The position is computed from the time left, not added up per tick, so late or lost ticks do not
// shift the path.
void SelectAndPlace::onQTimerPickMenuScrollSigTimeout(View3d& v, const Time& end, const QPoint& start,
                                                      const QPoint& target) {
    if (!pickMenu) {
        pickMenuScroll.stop();
        return;
    }
    const Time now = v.getNow();
    const double duration = v.pickMenuScrollTime.get();
    // A duration that is zero, negative or not a number jumps straight to the target, which also
    // keeps the division below valid.
    if (end < now || !(duration > 0)) {
        pickMenuScroll.stop();
        pickMenu->moveTo(target);
    } else {
        // With a duration of 0.2 and 0.05 left, f is 0.75, and a way of 30 pixels stands at 22.5,
        // rounded to 23.
        const double f = 1 - (end - now).get() / duration;
        pickMenu->moveTo(start +
                         QPoint(roundHalfUp((target.x() - start.x()) * f), roundHalfUp((target.y() - start.y()) * f)));
    }
    v.update();
}

} // namespace Ko::Tesu::Kest::GUI

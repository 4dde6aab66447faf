/*
 * Keeps a boolean property true while a lock object lives; afterwards it becomes false, whatever
 * it was before.
 */
#include <koUtil/Prop.h>

#include <exception>
#include <iostream>

namespace Ko {

Object::~Object() = default;

LockPropBool::LockPropBool(PropT<bool>& prop) : prop_(&prop), obj_(prop.getObj()) { prop.set(true); }

LockPropBool::~LockPropBool() {
    // Without an object behind obj_, the property is not touched.
    if (obj_.get()) {
        try {
            prop_->set(false);
        } catch (const std::exception& e) {
            std::cerr << "Ko::LockPropBool: resetting the property failed: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "Ko::LockPropBool: resetting the property failed\n";
        }
    }
    obj_.reset();
}

} // namespace Ko

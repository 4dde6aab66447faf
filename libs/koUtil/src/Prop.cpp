#include <koUtil/Prop.h>

#include <exception>
#include <iostream>

namespace Ko {

Object::~Object() = default;

LockPropBool::LockPropBool(PropT<bool>& prop) : m_prop(&prop), m_obj(prop.getObj())
{
    prop.set(true);
}

LockPropBool::~LockPropBool()
{
    if (m_obj.get()) {
        try {
            m_prop->set(false);
        } catch (const std::exception& e) {
            std::cerr << "Ko::LockPropBool: resetting the property failed: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "Ko::LockPropBool: resetting the property failed\n";
        }
    }
    m_obj.reset();
}

} // namespace Ko

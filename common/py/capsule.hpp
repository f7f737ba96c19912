// A C++ object owned by the interpreter: a capsule that deletes it when the
// last reference goes. T names its capsules with a static `capsule_name`.
#pragma once

#include <memory>

#include "ref.hpp"

namespace py {

template <typename T>
object capsule(std::unique_ptr<T> value) {
    auto destroy = [](PyObject* c) { delete static_cast<T*>(PyCapsule_GetPointer(c, T::capsule_name)); };
    object made = steal(PyCapsule_New(value.get(), T::capsule_name, destroy));
    value.release();  // the capsule owns it now
    return made;
}

// The object a capsule of T holds; TypeError for anything else.
template <typename T>
T& capsule_value(handle h) {
    void* value =
        PyCapsule_IsValid(h.ptr(), T::capsule_name) ? PyCapsule_GetPointer(h.ptr(), T::capsule_name) : nullptr;
    if (!value) {
        PyErr_Format(PyExc_TypeError, "not a %s capsule", T::capsule_name);
        throw error{};
    }
    return *static_cast<T*>(value);
}

}  // namespace py

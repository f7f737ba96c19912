// References to Python objects, with ownership spelled out in the types:
//   py::handle  a borrowed reference: a named PyObject*, never released.
//   py::object  an owned reference: released when it goes out of scope. It is
//               made either by stealing a new reference (py::steal) or by
//               taking a new one on a borrowed pointer (py::borrow).
// A C-API call that returns NULL has left an exception in the interpreter;
// py::steal turns that into a thrown py::error. The error type lives here
// because py::steal throws it; error.hpp has the rest of error handling.
//
// What of the interpreter's C API the modules use beyond its stable ABI, all
// of it public: no `_Py` call, no struct member the C API leaves undocumented.
//   The unstable tier: PyUnstable_Long_IsCompact, PyUnstable_Long_CompactValue
//     (ops.hpp small_int, strategy/groups.cpp, strategy/analysis/fast_run.cpp):
//     a one-digit int's value read in place, on the hottest paths (every spin,
//     comparison and sum); PyLong_AsLongAndOverflow would be a call per number.
//   PyCode_NewEmpty, PyFrame_New (function.hpp add_traceback): the traceback
//     entry of a module function, the one the interpreter makes for C code.
//   PyType_GetDict, PyTypeObject::tp_mro (ops.hpp lookup_special): special
//     methods found as the interpreter finds them, along the method resolution
//     order and never through the metaclass, for `with`.
//   PyTypeObject::tp_name, tp_iter, tp_descr_get (ops.hpp, installer/
//     page_file.hpp): the interpreter's own messages, unpacking and binding.
//   PyDict_AddWatcher, PyDict_Watch (strategy/module.cpp): kept lookups stay
//     exact without a lookup per use.
//   PyCFunction_GET_FUNCTION, PyCFunction_GET_SELF (strategy/module.cpp):
//     whether a name still holds the module's own function or the builtin, so
//     that its work can be done inline.
//   The unchecked macros PyTuple_GET_ITEM, PyTuple_SET_ITEM, PyTuple_GET_SIZE,
//     PyList_GET_ITEM, PyList_GET_SIZE, Py_SIZE, PyFloat_AS_DOUBLE: only where
//     the type is known (checked first, made here, or set by the convention).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace py {

// Thrown when the interpreter holds an exception. It carries nothing: the
// interpreter already has the exception, with its traceback.
struct error {};

class handle {
public:
    constexpr handle() = default;
    constexpr handle(PyObject* p) : ptr_(p) {}  // NOLINT: borrowing is implicit by design
    PyObject* ptr() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    bool is(handle other) const { return ptr_ == other.ptr_; }

protected:
    PyObject* ptr_ = nullptr;
};

class object : public handle {
public:
    object() = default;
    object(const object& other) : handle(other.ptr_) { Py_XINCREF(ptr_); }
    object(object&& other) noexcept : handle(other.ptr_) { other.ptr_ = nullptr; }
    ~object() { Py_XDECREF(ptr_); }
    object& operator=(object other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    // Gives up ownership, for returning a new reference to the interpreter.
    PyObject* release() { return std::exchange(ptr_, nullptr); }

    friend object steal(PyObject* p);
    friend object steal_or_empty(PyObject* p);
    friend object borrow(handle h);

private:
    explicit object(PyObject* p) : handle(p) {}
};

// Own a new reference returned by the C API; NULL means an exception is set.
inline object steal(PyObject* p) {
    if (!p) throw error{};
    return object(p);
}

// Own a new reference that may be NULL without an exception (an empty object).
inline object steal_or_empty(PyObject* p) {
    return object(p);
}

// Own a new strong reference to a borrowed object (which must not be NULL).
inline object borrow(handle h) {
    Py_INCREF(h.ptr());
    return object(h.ptr());
}

}  // namespace py

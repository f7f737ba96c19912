// Python's operations on objects as C++ calls: truth, comparison, attributes,
// calls, the built-in types the modules make, arithmetic, unpacking and `with`.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>

#include "error.hpp"
#include "iterate.hpp"
#include "ref.hpp"

namespace py {

inline bool truthy(handle h) {
    PyObject* p = h.ptr();
    if (p == Py_True) return true;
    if (p == Py_False || p == Py_None) return false;
    return check(PyObject_IsTrue(p)) != 0;
}

namespace detail {

// An exact int of one digit: what the interpreter does with it, C does with a
// machine word, and a double holds it exactly.
inline bool small_int(PyObject* v, Py_ssize_t& out) {
    if (!PyLong_CheckExact(v) || !PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(v))) return false;
    out = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(v));
    return true;
}

// An exact float or a small int as a double.
inline bool plain_double(PyObject* v, double& x) {
    Py_ssize_t i = 0;
    if (PyFloat_CheckExact(v))
        x = PyFloat_AS_DOUBLE(v);
    else if (small_int(v, i))
        x = static_cast<double>(i);
    else
        return false;
    return true;
}

// Two exact floats, or an exact float and a small int, as the interpreter's
// float arithmetic sees them.
inline bool plain_doubles(PyObject* a, PyObject* b, double& x, double& y) {
    return plain_double(a, x) && plain_double(b, y) && (PyFloat_CheckExact(a) || PyFloat_CheckExact(b));
}

template <typename T>
bool compared(T x, T y, int op) {
    switch (op) {
        case Py_LT:
            return x < y;
        case Py_LE:
            return x <= y;
        case Py_EQ:
            return x == y;
        case Py_NE:
            return x != y;
        case Py_GT:
            return x > y;
        default:
            return x >= y;
    }
}

}  // namespace detail

// The three comparisons give a bool and throw py::error when a comparison or
// the truth test of its result raises; they differ in who compares and
// whether identity counts.

// bool(a <op> b), always by the interpreter's rich comparison, with no
// identity shortcut: for an operand known to be no number.
inline bool compare_via_interpreter(handle a, handle b, int op) {
    object r = steal(PyObject_RichCompare(a.ptr(), b.ptr(), op));
    return truthy(r);
}

// The same answer, with small ints and floats compared in C as the interpreter
// compares them (a NaN is unequal to everything); any other operand goes to
// compare_via_interpreter().
inline bool compare_with_c_numbers(handle a, handle b, int op) {
    Py_ssize_t i = 0, j = 0;
    if (detail::small_int(a.ptr(), i) && detail::small_int(b.ptr(), j)) return detail::compared(i, j, op);
    double x = 0, y = 0;
    if (detail::plain_doubles(a.ptr(), b.ptr(), x, y)) return detail::compared(x, y, op);
    return compare_via_interpreter(a, b, op);
}

// `a is b or a == b`, as `in` and `list.index` test: identity first, so a NaN
// finds itself.
inline bool identical_or_equal(handle a, handle b) {
    return check(PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ)) != 0;
}

inline object attr(handle h, handle name) {
    return steal(PyObject_GetAttr(h.ptr(), name.ptr()));
}
inline object attr(handle h, const char* name) {
    return steal(PyObject_GetAttrString(h.ptr(), name));
}

namespace detail {
// Room for the arguments of any call the modules make, plus the slot in front
// that vectorcall may use to prepend `self`.
constexpr std::size_t stack_size = 16;
}  // namespace detail

// callee(args...) through vectorcall; `kwnames` names the trailing arguments.
inline object call(handle callee, std::initializer_list<handle> args, handle kwnames = {}) {
    static_assert(sizeof(handle) == sizeof(PyObject*));
    PyObject* stack[detail::stack_size];
    if (args.size() >= std::size(stack)) raise(PyExc_SystemError, "too many arguments for py::call");
    std::size_t n = 0;
    stack[n++] = nullptr;
    for (handle a : args) stack[n++] = a.ptr();
    std::size_t positional = n - 1;
    if (kwnames) positional -= static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames.ptr()));
    return steal(
        PyObject_Vectorcall(callee.ptr(), stack + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.ptr()));
}

// self.name(args...)
inline object method(handle self, handle name, std::initializer_list<handle> args) {
    PyObject* stack[detail::stack_size];
    if (args.size() >= std::size(stack)) raise(PyExc_SystemError, "too many arguments for py::method");
    std::size_t n = 0;
    stack[n++] = self.ptr();
    for (handle a : args) stack[n++] = a.ptr();
    return steal(PyObject_VectorcallMethod(name.ptr(), stack, n | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

inline object str(const char* text) {
    return steal(PyUnicode_FromString(text));
}
inline object interned(const char* text) {
    return steal(PyUnicode_InternFromString(text));
}
inline object integer(long long v) {
    return steal(PyLong_FromLongLong(v));
}
inline object floating(double v) {
    return steal(PyFloat_FromDouble(v));
}
inline object none() {
    return borrow(Py_None);
}

inline object list(Py_ssize_t size = 0) {
    return steal(PyList_New(size));
}
inline void append(handle list, handle item) {
    check(PyList_Append(list.ptr(), item.ptr()));
}

// A new tuple of `size` items, filled slot by slot; build() hands it over once
// every slot holds an item.
class tuple_builder {
public:
    explicit tuple_builder(Py_ssize_t size) : tuple_(steal(PyTuple_New(size))), size_(size) {}
    // Item `index` (0 <= index < size) becomes `value`; the tuple takes its reference.
    void set(Py_ssize_t index, object value) {
        PyObject* previous = PyTuple_GET_ITEM(tuple_.ptr(), index);
        filled_ += (value ? 1 : 0) - (previous ? 1 : 0);
        PyTuple_SET_ITEM(tuple_.ptr(), index, value.release());
        Py_XDECREF(previous);
    }
    object build() {
        if (filled_ != size_) raise(PyExc_SystemError, "tuple built with %zd of its %zd items", filled_, size_);
        return std::move(tuple_);
    }

private:
    object tuple_;
    Py_ssize_t size_;
    Py_ssize_t filled_ = 0;
};

// A tuple built from owned or borrowed items; the tuple takes its own references.
inline object tuple(std::initializer_list<handle> items) {
    tuple_builder t(static_cast<Py_ssize_t>(items.size()));
    Py_ssize_t i = 0;
    for (handle item : items) t.set(i++, borrow(item));
    return t.build();
}

// dict[key] borrowed from the dict, or an empty handle when the key is missing;
// an error of the lookup itself (a key's __eq__ or __hash__) throws.
inline handle dict_get(handle dict, handle key) {
    PyObject* value = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!value && PyErr_Occurred()) throw error{};
    return value;
}

inline Py_ssize_t length(handle h) {
    Py_ssize_t n = PyObject_Length(h.ptr());
    if (n < 0) throw error{};
    return n;
}

inline bool contains(handle container, handle item) {
    return check(PySequence_Contains(container.ptr(), item.ptr())) != 0;
}

// Python's a + b, a - b, a * b, a / b; small ints and floats added and
// subtracted in C, as the interpreter does it.
inline object add(handle a, handle b) {
    Py_ssize_t i = 0, j = 0;
    if (detail::small_int(a.ptr(), i) && detail::small_int(b.ptr(), j)) return steal(PyLong_FromSsize_t(i + j));
    double x = 0, y = 0;
    if (detail::plain_doubles(a.ptr(), b.ptr(), x, y)) return steal(PyFloat_FromDouble(x + y));
    return steal(PyNumber_Add(a.ptr(), b.ptr()));
}
inline object subtract(handle a, handle b) {
    Py_ssize_t i = 0, j = 0;
    if (detail::small_int(a.ptr(), i) && detail::small_int(b.ptr(), j)) return steal(PyLong_FromSsize_t(i - j));
    double x = 0, y = 0;
    if (detail::plain_doubles(a.ptr(), b.ptr(), x, y)) return steal(PyFloat_FromDouble(x - y));
    return steal(PyNumber_Subtract(a.ptr(), b.ptr()));
}
inline object multiply(handle a, handle b) {
    return steal(PyNumber_Multiply(a.ptr(), b.ptr()));
}
inline object divide(handle a, handle b) {
    return steal(PyNumber_TrueDivide(a.ptr(), b.ptr()));
}

// a, b, ... = value, with the interpreter's errors for a wrong count.
template <std::size_t N>
std::array<object, N> unpack(handle value) {
    std::array<object, N> values;
    // An exact tuple or list of the right size gives its items, as the interpreter's own unpacking takes them.
    PyObject* v = value.ptr();
    const bool tuple = PyTuple_CheckExact(v);
    if ((tuple || PyList_CheckExact(v)) && Py_SIZE(v) == static_cast<Py_ssize_t>(N)) {
        for (std::size_t i = 0; i < N; ++i) values[i] = borrow(tuple ? PyTuple_GET_ITEM(v, i) : PyList_GET_ITEM(v, i));
        return values;
    }
    PyObject* iterator = PyObject_GetIter(value.ptr());
    if (!iterator) {
        PyTypeObject* type = Py_TYPE(value.ptr());
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !type->tp_iter && !PySequence_Check(value.ptr()))
            raise(PyExc_TypeError, "cannot unpack non-iterable %.200s object", type->tp_name);
        throw error{};
    }
    object items = steal(iterator);
    for (std::size_t i = 0; i < N; ++i) {
        values[i] = detail::next(items);
        if (!values[i])
            raise(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)", static_cast<int>(N),
                  static_cast<int>(i));
    }
    if (object surplus = detail::next(items))
        raise(PyExc_ValueError, "too many values to unpack (expected %d)", static_cast<int>(N));
    return values;
}

namespace detail {
// <name> in the own dictionary of the first class along the type's method
// resolution order that has it, as the interpreter finds special methods:
// neither the instance nor the metaclass counts, and an error of a lookup
// counts as not found. Empty when no class has it.
inline object find_in_mro(PyTypeObject* type, handle name) {
    if (!type->tp_mro) return {};
    object mro = borrow(type->tp_mro);  // held: a lookup may run code that replaces it
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro.ptr()); ++i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro.ptr(), i));
        object dict = steal(PyType_GetDict(base));
        if (PyObject* found = PyDict_GetItemWithError(dict.ptr(), name.ptr())) return borrow(found);
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return {};
        }
    }
    return {};
}
}  // namespace detail

// type(obj).<name> bound to obj, as the interpreter finds special methods (the
// instance's own attributes do not count); empty when the type has none.
inline object lookup_special(handle obj, const char* name) {
    object key = interned(name);
    PyTypeObject* type = Py_TYPE(obj.ptr());
    object descriptor = detail::find_in_mro(type, key);
    if (!descriptor) return {};
    descrgetfunc bind_to = Py_TYPE(descriptor.ptr())->tp_descr_get;
    if (!bind_to) return descriptor;
    return steal(bind_to(descriptor.ptr(), obj.ptr(), reinterpret_cast<PyObject*>(type)));
}

// Python's `with manager as value: return body(value)`.
template <typename Body>
object with(handle manager, Body&& body) {
    const char* type_name = Py_TYPE(manager.ptr())->tp_name;
    object enter = lookup_special(manager, "__enter__");
    if (!enter) raise(PyExc_TypeError, "'%.200s' object does not support the context manager protocol", type_name);
    object exit = lookup_special(manager, "__exit__");
    if (!exit)
        raise(PyExc_TypeError, "'%.200s' object does not support the context manager protocol (missed __exit__ method)",
              type_name);
    object value = call(enter, {});
    object result;
    try {
        result = body(handle(value));
    } catch (const error&) {
        raised_exception pending;
        const bool suppress = pending.while_handling([&] {
            object tb = pending.traceback();
            return truthy(call(exit, {pending.type(), pending.value(), tb}));
        });
        if (!suppress) pending.rethrow();
        return none();
    }
    call(exit, {Py_None, Py_None, Py_None});
    return result;
}

}  // namespace py

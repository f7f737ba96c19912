// A small RAII layer over the CPython C API, shared by both extension modules.
//
// Ownership is spelled out in the types:
//   py::handle  a borrowed reference: a named PyObject*, never released.
//   py::object  an owned reference: released when it goes out of scope. It is
//               made either by stealing a new reference (py::steal) or by
//               taking a new one on a borrowed pointer (py::borrow).
// A failed C-API call throws py::error, which carries nothing: the
// interpreter already holds the exception. Each module function has exactly
// one boundary (py::entry / py::entry_o) that catches it, adds a traceback
// entry naming the function and returns NULL, so function bodies read
// straight through like the Python they mirror.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>

namespace py {

// Thrown when the interpreter holds an exception.
struct error {};

[[noreturn]] inline void throw_error() {
    throw error{};
}

// Raise a new exception of `type` with a formatted message.
template <typename... Args>
[[noreturn]] void raise(PyObject* type, const char* format, Args... args) {
    PyErr_Format(type, format, args...);
    throw error{};
}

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
    if (!p) throw_error();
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

// Status codes of the C API: -1 means an exception is set.
inline int check(int status) {
    if (status < 0) throw_error();
    return status;
}

inline bool truthy(handle h) {
    return check(PyObject_IsTrue(h.ptr())) != 0;
}

// Python's `a <op> b`, then the truth value of the result (no identity shortcut).
inline bool compare(handle a, handle b, int op) {
    object r = steal(PyObject_RichCompare(a.ptr(), b.ptr(), op));
    return truthy(r);
}

// Python's `a == b` as `in` and `list.index` use it: identity first.
inline bool equal(handle a, handle b) {
    return check(PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ)) != 0;
}

inline object attr(handle h, handle name) {
    return steal(PyObject_GetAttr(h.ptr(), name.ptr()));
}
inline object attr(handle h, const char* name) {
    return steal(PyObject_GetAttrString(h.ptr(), name));
}

// callee(args...) through vectorcall; `kwnames` names the trailing arguments.
inline object call(handle callee, std::initializer_list<handle> args, handle kwnames = {}) {
    static_assert(sizeof(handle) == sizeof(PyObject*));
    // A spare slot in front lets bound methods prepend `self` without copying.
    PyObject* stack[16];
    if (args.size() >= std::size(stack)) raise(PyExc_SystemError, "too many arguments for py::call");
    std::size_t n = 0;
    stack[n++] = nullptr;
    for (handle a : args) stack[n++] = a.ptr();
    std::size_t positional = n - 1;
    if (kwnames) positional -= static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames.ptr()));
    return steal(
        PyObject_Vectorcall(callee.ptr(), stack + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.ptr()));
}

inline object method(handle self, handle name, std::initializer_list<handle> args) {
    PyObject* stack[16];
    if (args.size() >= std::size(stack)) raise(PyExc_SystemError, "too many arguments for py::method");
    std::size_t n = 0;
    stack[n++] = self.ptr();
    for (handle a : args) stack[n++] = a.ptr();
    return steal(PyObject_VectorcallMethod(name.ptr(), stack, n | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// The exception being raised, taken out of the interpreter while cleanup code
// runs (which may call into Python), and raised again by rethrow().
class raised_exception {
public:
    raised_exception() : value_(steal_or_empty(PyErr_GetRaisedException())) {}
    handle value() const { return value_; }
    handle type() const { return reinterpret_cast<PyObject*>(Py_TYPE(value_.ptr())); }
    object traceback() const {
        PyObject* tb = PyException_GetTraceback(value_.ptr());
        return tb ? steal(tb) : borrow(Py_None);
    }
    [[noreturn]] void rethrow() {
        PyErr_SetRaisedException(value_.release());
        throw error{};
    }
    // An exception raised during cleanup replaces this one, which becomes its context.
    [[noreturn]] void rethrow_as_context_of_current() {
        raised_exception newer;
        PyException_SetContext(newer.value_.ptr(), value_.release());
        newer.rethrow();
    }

private:
    object value_;
};

// Python's `with manager as value: return body(value)`.
template <typename Body>
object with(handle manager, Body&& body) {
    object type = borrow(reinterpret_cast<PyObject*>(Py_TYPE(manager.ptr())));
    object exit = attr(type, "__exit__");
    object value = call(attr(type, "__enter__"), {manager});
    object result;
    try {
        result = body(handle(value));
    } catch (const error&) {
        raised_exception pending;
        object suppress;
        try {
            object tb = pending.traceback();
            suppress = call(exit, {manager, pending.type(), pending.value(), tb});
        } catch (const error&) {
            pending.rethrow_as_context_of_current();
        }
        if (!truthy(suppress)) pending.rethrow();
        return borrow(Py_None);
    }
    call(exit, {manager, Py_None, Py_None, Py_None});
    return result;
}

inline object str(const char* text) {
    return steal(PyUnicode_FromString(text));
}
// import <name>, through the interpreter's __import__ as the statement does.
inline object import(const char* name) {
    return steal(PyImport_Import(str(name).ptr()));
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
inline object boolean(bool v) {
    return borrow(v ? Py_True : Py_False);
}

inline object list(Py_ssize_t size = 0) {
    return steal(PyList_New(size));
}
inline void append(handle list, handle item) {
    check(PyList_Append(list.ptr(), item.ptr()));
}

// A tuple built from owned or borrowed items; the tuple takes its own references.
inline object tuple(std::initializer_list<handle> items) {
    object t = steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (handle item : items) PyTuple_SET_ITEM(t.ptr(), i++, borrow(item).release());
    return t;
}

inline Py_ssize_t length(handle h) {
    Py_ssize_t n = PyObject_Length(h.ptr());
    if (n < 0) throw_error();
    return n;
}

inline bool contains(handle container, handle item) {
    return check(PySequence_Contains(container.ptr(), item.ptr())) != 0;
}

// Python's print(text) to sys.stdout: silently nothing when stdout is None or unset.
inline void print_line(handle text) {
    PyObject* out = PySys_GetObject("stdout");  // borrowed
    if (!out || out == Py_None) return;
    object stream = borrow(out);
    static PyObject* write = PyUnicode_InternFromString("write");  // immortal enough: interned
    if (!write) throw_error();
    method(stream, write, {text});
    object newline = str("\n");
    method(stream, write, {newline});
}

inline void print_line(const char* text) {
    print_line(str(text));
}

// ---------------------------------------------------------------------------
// Module functions: one descriptor per function, one boundary per call.

// Adds the traceback entry that names a module function, as "Module.function".
inline void add_traceback(const char* qualified_name, const char* file, int line) {
    _PyTraceback_Add(qualified_name, file, line);
}

struct function_info {
    const char* name;            // as Python sees it, e.g. "amount_per_number"
    const char* qualified_name;  // traceback entry, e.g. "Sorvane.amount_per_number"
    const char* file;            // source file named in the traceback entry
    int line;
    std::initializer_list<const char*> parameters;
};

template <std::size_t N>
struct arguments {
    PyObject* values[N] = {};  // borrowed from the caller's frame
    handle operator[](std::size_t i) const { return values[i]; }
};

// Binds positional and keyword arguments to the parameters of `info`, with the
// messages of fixed-arity extension functions.
template <std::size_t N>
arguments<N> bind(const function_info& info, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t expected = static_cast<Py_ssize_t>(N);
    auto arity_error = [&](Py_ssize_t given) {
        raise(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", info.name, "exactly",
              expected, expected == 1 ? "" : "s", given);
    };
    if (nargs > expected) arity_error(nargs);
    arguments<N> bound;
    for (Py_ssize_t i = 0; i < nargs; ++i) bound.values[i] = args[i];
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        std::size_t slot = N;
        std::size_t i = 0;
        for (const char* parameter : info.parameters) {
            if (PyUnicode_CompareWithASCIIString(key, parameter) == 0) {
                slot = i;
                break;
            }
            ++i;
        }
        if (slot == N) raise(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", info.name, key);
        if (bound.values[slot]) raise(PyExc_TypeError, "%s() got multiple values for argument '%U'", info.name, key);
        bound.values[slot] = args[nargs + k];
    }
    for (std::size_t i = 0; i < N; ++i)
        if (!bound.values[i]) arity_error(static_cast<Py_ssize_t>(i));
    return bound;
}

// Runs `body`, turning a thrown py::error (or an allocation failure) into the
// interpreter's error return, with the function's traceback entry added.
template <typename Body>
PyObject* guarded(const function_info& info, Body&& body) noexcept {
    try {
        return body().release();
    } catch (const error&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    add_traceback(info.qualified_name, info.file, info.line);
    return nullptr;
}

// Runs `body` for a C-API slot that reports failure as -1 (a module's exec
// slot): 0 when it returns, -1 with the interpreter's error set when it throws.
template <typename Body>
int status(Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const error&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return -1;
}

// The C entry point of a function taking its parameters by position or keyword.
// `Impl` is `object (*)(PyObject* module, const arguments<N>&)`.
template <const function_info& Info, std::size_t N, object (*Impl)(PyObject*, const arguments<N>&)>
PyObject* entry(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
    return guarded(Info, [&] { return Impl(module, bind<N>(Info, args, nargsf, kwnames)); });
}

// The C entry point of a one-parameter function (METH_O): positional only.
template <const function_info& Info, object (*Impl)(PyObject*, handle)>
PyObject* entry_o(PyObject* module, PyObject* arg) noexcept {
    return guarded(Info, [&] { return Impl(module, arg); });
}

// The method table row of a function built with `entry`.
template <const function_info& Info, std::size_t N, object (*Impl)(PyObject*, const arguments<N>&)>
PyMethodDef fastcall_def() {
    return {Info.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry<Info, N, Impl>)),
            METH_FASTCALL | METH_KEYWORDS, nullptr};
}

template <const function_info& Info, object (*Impl)(PyObject*, handle)>
PyMethodDef single_def() {
    return {Info.name, &entry_o<Info, Impl>, METH_O, nullptr};
}

}  // namespace py

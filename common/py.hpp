// A small RAII layer over the CPython C API, shared by both extension modules.
//
// Ownership is spelled out in the types:
//   py::handle  a borrowed reference: a named PyObject*, never released.
//   py::object  an owned reference: released when it goes out of scope. It is
//               made either by stealing a new reference (py::steal) or by
//               taking a new one on a borrowed pointer (py::borrow).
// A failed C-API call throws py::error, which carries nothing: the
// interpreter already holds the exception. Each module function has exactly
// one boundary (py::entry) that catches it, adds a traceback entry naming the
// function and returns NULL, so function bodies read straight through like
// the Python they mirror.
//
// Names are looked up as a Python module's own code looks them up: the
// module's namespace, then the builtins the module was loaded with
// (py::global, py::import), never those of whoever happens to call.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>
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
    // Runs `cleanup` as an `except` block runs: with this exception as the one
    // being handled, so that an exception raised there gets it as its context
    // exactly as the interpreter chains them (never an exception as its own).
    template <typename Cleanup>
    decltype(auto) while_handling(Cleanup&& cleanup) {
        handled_scope scope(value_);
        return cleanup();
    }

private:
    class handled_scope {
    public:
        explicit handled_scope(handle exception) : previous_(steal_or_empty(PyErr_GetHandledException())) {
            PyErr_SetHandledException(exception.ptr());
        }
        ~handled_scope() { PyErr_SetHandledException(previous_.ptr()); }
        handled_scope(const handled_scope&) = delete;
        handled_scope& operator=(const handled_scope&) = delete;

    private:
        object previous_;
    };

    object value_;
};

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

// Python's a + b, a - b, a * b, a / b.
inline object add(handle a, handle b) {
    return steal(PyNumber_Add(a.ptr(), b.ptr()));
}
inline object subtract(handle a, handle b) {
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
    PyObject* iterator = PyObject_GetIter(value.ptr());
    if (!iterator) {
        PyTypeObject* type = Py_TYPE(value.ptr());
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !type->tp_iter && !PySequence_Check(value.ptr()))
            raise(PyExc_TypeError, "cannot unpack non-iterable %.200s object", type->tp_name);
        throw_error();
    }
    object items = steal(iterator);
    std::array<object, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        PyObject* next = PyIter_Next(items.ptr());
        if (!next) {
            if (PyErr_Occurred()) throw_error();
            raise(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)", static_cast<int>(N),
                  static_cast<int>(i));
        }
        values[i] = steal(next);
    }
    if (PyObject* extra = PyIter_Next(items.ptr())) {
        object surplus = steal(extra);
        raise(PyExc_ValueError, "too many values to unpack (expected %d)", static_cast<int>(N));
    }
    if (PyErr_Occurred()) throw_error();
    return values;
}

// type(obj).<name> bound to obj, as the interpreter finds special methods (the
// instance's own attributes do not count); empty when the type has none.
inline object lookup_special(handle obj, const char* name) {
    object key = interned(name);
    PyTypeObject* type = Py_TYPE(obj.ptr());
    PyObject* found = _PyType_Lookup(type, key.ptr());  // borrowed, sets no error
    if (!found) return {};
    object descriptor = borrow(found);
    descrgetfunc bind_to = Py_TYPE(found)->tp_descr_get;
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

// ---------------------------------------------------------------------------
// Module state and names as a module's own code sees them.

// What every module of ours keeps in its state, first: the builtins of its own
// code, captured when the module was loaded. A module's state type derives
// from it (py::create_state).
struct module_base {
    object builtins;
};

inline module_base& base_state(PyObject* module) {
    return *static_cast<module_base*>(PyModule_GetState(module));
}

// Constructs the module's state `State` in the memory the interpreter gave it,
// and captures the builtins: those of the import machinery running this load,
// the interpreter's own, whatever builtins later callers may have.
template <typename State>
State& create_state(PyObject* module) {
    static_assert(std::is_base_of_v<module_base, State>);
    void* memory = PyModule_GetState(module);
    State& st = *new (memory) State{};
    if (static_cast<void*>(static_cast<module_base*>(&st)) != memory)
        raise(PyExc_SystemError, "module state is not laid out as expected");
    st.builtins = borrow(PyEval_GetBuiltins());
    return st;
}

// `name` as the module's own code sees it: its namespace, then its builtins.
inline object global(PyObject* module, handle name) {
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(module), name.ptr());  // borrowed
    if (!value && !PyErr_Occurred()) {
        PyObject* builtins = base_state(module).builtins.ptr();
        if (builtins) value = PyDict_GetItemWithError(builtins, name.ptr());
    }
    if (!value) {
        if (!PyErr_Occurred()) raise(PyExc_NameError, "name '%U' is not defined", name.ptr());
        throw_error();
    }
    return borrow(value);
}
inline object global(PyObject* module, const char* name) {
    return global(module, interned(name));
}

// `import <name>` in the module's own code, through its builtins' __import__;
// gives the module `name` itself (a submodule for a dotted name).
inline object import(PyObject* module, const char* name) {
    object module_name = str(name);
    object dunder_import = global(module, "__import__");
    PyObject* globals = PyModule_GetDict(module);
    object fromlist = steal(PyTuple_New(0));
    call(dunder_import, {module_name, globals, Py_None, fromlist, integer(0)});
    PyObject* imported = PyImport_GetModule(module_name.ptr());  // from sys.modules, or NULL
    if (!imported && !PyErr_Occurred()) raise(PyExc_KeyError, "%R", module_name.ptr());
    return steal(imported);
}

// Python's print(text) in the module's own code.
inline void print_line(PyObject* module, handle text) {
    call(global(module, "print"), {text});
}
inline void print_line(PyObject* module, const char* text) {
    print_line(module, str(text));
}

// The modules keep a few process-wide facts (the strategy's dictionary
// watcher); a sub-interpreter would need its own, so they load only in the
// main interpreter and refuse any other with a clear ImportError.
inline void require_main_interpreter(const char* module_name) {
    if (PyInterpreterState_Get() != PyInterpreterState_Main())
        raise(PyExc_ImportError, "%s can only be imported in the main interpreter, not in a sub-interpreter",
              module_name);
}

// ---------------------------------------------------------------------------
// Module functions: one descriptor per function, one boundary per call.

// Adds the traceback entry that names a module function, as "Module.function".
inline void add_traceback(const char* qualified_name, const char* file, int line) {
    _PyTraceback_Add(qualified_name, file, line);
}

// Where a module function is, for its traceback entry.
struct function_id {
    const char* name;            // as Python sees it, e.g. "amount_per_number"
    const char* qualified_name;  // traceback entry, e.g. "Sorvane.amount_per_number"
    const char* file;            // source file named in the traceback entry
    int line;
};

// A module function of N parameters, all required; the names are those it
// accepts by keyword. The arity is part of the type, so a function table row
// whose implementation takes another number of arguments does not compile.
template <std::size_t N>
struct function_info : function_id {
    static constexpr std::size_t arity = N;
    std::array<const char*, N> parameters;
};

template <typename... Names>
constexpr std::size_t count(Names...) {
    return sizeof...(Names);
}

// The descriptor of a module function, placed just above its definition so that
// its traceback entry names the right file and line.
#define PY_FUNCTION(module, fname, file, ...)                          \
    constexpr py::function_info<py::count(__VA_ARGS__)> info_##fname { \
        {#fname, #module "." #fname, file, __LINE__}, {                \
            { __VA_ARGS__ }                                            \
        }                                                              \
    }

template <std::size_t N>
struct arguments {
    PyObject* values[N] = {};  // borrowed from the caller's frame
    handle operator[](std::size_t i) const { return values[i]; }
};

// Binds positional and keyword arguments to the parameters of `info`, with the
// messages of fixed-arity extension functions; a count in such a message is
// every argument given, positional and by keyword.
template <std::size_t N>
arguments<N> bind(const function_info<N>& info, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    const Py_ssize_t expected = static_cast<Py_ssize_t>(N);
    auto arity_error = [&] {
        raise(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", info.name, "exactly",
              expected, expected == 1 ? "" : "s", nargs + nkw);
    };
    if (nargs > expected) arity_error();
    arguments<N> bound;
    for (Py_ssize_t i = 0; i < nargs; ++i) bound.values[i] = args[i];
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        std::size_t slot = N;
        for (std::size_t i = 0; i < N; ++i) {
            if (PyUnicode_CompareWithASCIIString(key, info.parameters[i]) == 0) {
                slot = i;
                break;
            }
        }
        if (slot == N) raise(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", info.name, key);
        if (bound.values[slot]) raise(PyExc_TypeError, "%s() got multiple values for argument '%U'", info.name, key);
        bound.values[slot] = args[nargs + k];
    }
    for (std::size_t i = 0; i < N; ++i)
        if (!bound.values[i]) arity_error();
    return bound;
}

// Runs `body`, turning a thrown py::error (or an allocation failure) into the
// interpreter's error return, with the function's traceback entry added.
template <typename Body>
PyObject* guarded(const function_id& info, Body&& body) noexcept {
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

namespace detail {

// "name($module, a, b)\n--\n\n": the signature inspect.signature() reads; with
// nothing after it, __doc__ stays None.
template <std::size_t N>
std::string signature_doc(const function_info<N>& info, bool positional_only) {
    std::string doc = std::string(info.name) + "($module";
    for (const char* parameter : info.parameters) doc += std::string(", ") + parameter;
    if (positional_only) doc += ", /";
    return doc + ")\n--\n\n";
}

template <auto Impl>
struct implementation;

// A function taking its one parameter by position only (METH_O).
template <object (*Impl)(PyObject*, handle)>
struct implementation<Impl> {
    static constexpr std::size_t arity = 1;
    static constexpr int flags = METH_O;
    template <const auto& Info>
    static PyObject* entry(PyObject* module, PyObject* arg) noexcept {
        return guarded(Info, [&] { return Impl(module, arg); });
    }
    template <const auto& Info>
    static PyCFunction function() {
        return &entry<Info>;
    }
};

// A function taking its parameters by position or keyword (FASTCALL | KEYWORDS).
template <std::size_t N, object (*Impl)(PyObject*, const arguments<N>&)>
struct implementation<Impl> {
    static constexpr std::size_t arity = N;
    static constexpr int flags = METH_FASTCALL | METH_KEYWORDS;
    template <const auto& Info>
    static PyObject* entry(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
        return guarded(Info, [&] { return Impl(module, bind<N>(Info, args, nargsf, kwnames)); });
    }
    template <const auto& Info>
    static PyCFunction function() {
        return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry<Info>));
    }
};

}  // namespace detail

// The method table row of module function `Impl`, described by `Info`.
template <const auto& Info, auto Impl>
PyMethodDef def() {
    using impl = detail::implementation<Impl>;
    static_assert(std::remove_cvref_t<decltype(Info)>::arity == impl::arity,
                  "the function's descriptor and its implementation disagree on the number of parameters");
    // Built once per function and kept for the process: the table points at it.
    static const std::string doc = detail::signature_doc(Info, impl::flags == METH_O);
    return {Info.name, impl::template function<Info>(), impl::flags, doc.c_str()};
}

}  // namespace py

// Module functions: one descriptor per function (PY_FUNCTION), its method
// table row (py::def), and one boundary per call (py::guarded) that turns a
// thrown py::error into the interpreter's error return, with a traceback
// entry naming the function.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>

#include <frameobject.h>  // PyFrame_New

#include "error.hpp"
#include "ref.hpp"

namespace py {

// Adds the traceback entry that names a module function, as "Module.function":
// the frame of an empty code object that starts at the function's file and
// line, the entry the interpreter itself adds for a C function.
inline void add_traceback(const char* qualified_name, const char* file, int line) {
    // Making the entry may run Python code (a file system codec), which must
    // not start with an exception set.
    PyObject* pending = PyErr_GetRaisedException();
    object globals = steal_or_empty(PyDict_New());
    PyCodeObject* code = globals ? PyCode_NewEmpty(file, qualified_name, line) : nullptr;
    object code_object = steal_or_empty(reinterpret_cast<PyObject*>(code));
    PyFrameObject* frame = code ? PyFrame_New(PyThreadState_Get(), code, globals.ptr(), nullptr) : nullptr;
    object frame_object = steal_or_empty(reinterpret_cast<PyObject*>(frame));
    if (!frame) {
        // The entry could not be made: its own error is raised, with the
        // pending exception as its context.
        PyObject* failure = PyErr_GetRaisedException();
        if (failure) PyException_SetContext(failure, pending);
        PyErr_SetRaisedException(failure ? failure : pending);
        return;
    }
    PyErr_SetRaisedException(pending);
    PyTraceBack_Here(frame);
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
    static constexpr std::size_t arity = N;
    PyObject* values[N] = {};  // borrowed from the caller's frame
    handle operator[](std::size_t i) const { return values[i]; }
};

// A parameter's name as a template argument, for named_arguments::get.
template <std::size_t Size>
struct parameter_name {
    char text[Size] = {};
    constexpr parameter_name(const char (&name)[Size]) {  // NOLINT: made from a string literal by design
        for (std::size_t i = 0; i < Size; ++i) text[i] = name[i];
    }
};

namespace detail {
constexpr bool same_text(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Where `name` stands among the parameters, or N when it is none of them.
template <std::size_t N>
constexpr std::size_t slot_of(const std::array<const char*, N>& parameters, const char* name) {
    for (std::size_t i = 0; i < N; ++i)
        if (same_text(parameters[i], name)) return i;
    return N;
}
}  // namespace detail

// The arguments of the module function that `Info` describes, read by the
// names of its parameters: args.get<"casino">() compiles only for a name the
// descriptor lists, so no reader depends on the parameters' order.
template <const auto& Info>
struct named_arguments : arguments<std::remove_cvref_t<decltype(Info)>::arity> {
    template <parameter_name Name>
    handle get() const {
        constexpr std::size_t slot = detail::slot_of(Info.parameters, Name.text);
        static_assert(slot < std::size(Info.parameters), "the function has no parameter of that name");
        return this->values[slot];
    }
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
    PyObject* result = nullptr;
    if (!failed([&] { result = body().release(); })) return result;
    add_traceback(info.qualified_name, info.file, info.line);
    return nullptr;
}

// Runs `body` for a C-API slot that reports failure as -1 (a module's exec
// slot): 0 when it returns, -1 with the interpreter's error set when it throws.
template <typename Body>
int status(Body&& body) noexcept {
    return failed(body) ? -1 : 0;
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

// A function taking its parameters by position or keyword (FASTCALL | KEYWORDS);
// `Arguments` is what it is given: arguments<N>, or named_arguments<Info>.
template <typename Arguments, auto Impl>
struct fastcall {
    static constexpr std::size_t arity = Arguments::arity;
    static constexpr int flags = METH_FASTCALL | METH_KEYWORDS;
    template <const auto& Info>
    static PyObject* entry(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
        return guarded(Info, [&] { return Impl(module, Arguments{bind<arity>(Info, args, nargsf, kwnames)}); });
    }
    template <const auto& Info>
    static PyCFunction function() {
        return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry<Info>));
    }
};

template <std::size_t N, object (*Impl)(PyObject*, const arguments<N>&)>
struct implementation<Impl> : fastcall<arguments<N>, Impl> {};

template <const auto& Info, object (*Impl)(PyObject*, const named_arguments<Info>&)>
struct implementation<Impl> : fastcall<named_arguments<Info>, Impl> {
    static constexpr const auto* descriptor = &Info;  // the names it reads
};

}  // namespace detail

// The method table row of module function `Impl`, described by `Info`.
template <const auto& Info, auto Impl>
PyMethodDef def() {
    using impl = detail::implementation<Impl>;
    static_assert(std::remove_cvref_t<decltype(Info)>::arity == impl::arity,
                  "the function's descriptor and its implementation disagree on the number of parameters");
    if constexpr (requires { impl::descriptor; })
        static_assert(impl::descriptor == &Info, "the function reads its arguments by another function's names");
    // Built once per function and kept for the process: the table points at it.
    static const std::string doc = detail::signature_doc(Info, impl::flags == METH_O);
    return {Info.name, impl::template function<Info>(), impl::flags, doc.c_str()};
}

}  // namespace py

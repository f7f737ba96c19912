// Module state, and names as a module's own code sees them: the module's
// namespace, then the builtins the module was loaded with (py::global,
// py::import), never those of whoever happens to call.
#pragma once

#include <new>
#include <type_traits>

#include "error.hpp"
#include "ops.hpp"
#include "ref.hpp"

namespace py {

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

// The module slots for a state whose only references to visit are the
// builtins (strings and the like cannot make a cycle), and its destructor.
inline int traverse_builtins(PyObject* module, visitproc visit, void* arg) {
    Py_VISIT(base_state(module).builtins.ptr());
    return 0;
}

inline int clear_builtins(PyObject* module) {
    base_state(module).builtins = object{};
    return 0;
}

// The state is zeroed memory until the exec slot constructs it (py::create_state).
template <typename State>
void destroy_state(void* module) {
    static_cast<State*>(PyModule_GetState(static_cast<PyObject*>(module)))->~State();
}

// The slots of a module of ours: its exec function `Exec`, in the main
// interpreter only (require_main_interpreter).
template <int (*Exec)(PyObject*) noexcept>
inline PyModuleDef_Slot main_interpreter_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(Exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

// `name` as the module's own code sees it: its namespace, then its builtins.
inline object global(PyObject* module, handle name) {
    handle value = dict_get(PyModule_GetDict(module), name);
    if (!value) {
        handle builtins = base_state(module).builtins;
        if (builtins) value = dict_get(builtins, name);
    }
    if (!value) raise(PyExc_NameError, "name '%U' is not defined", name.ptr());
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
    object fromlist = tuple({});
    call(dunder_import, {module_name, globals, Py_None, fromlist, integer(0)});
    PyObject* imported = PyImport_GetModule(module_name.ptr());  // from sys.modules, or NULL
    if (!imported && !PyErr_Occurred()) raise(PyExc_KeyError, "%R", module_name.ptr());
    return steal(imported);
}

// Python's print(text) in the module's own code.
inline void print_line(PyObject* module, handle text) {
    call(global(module, "print"), {text});
}

// The modules keep a few process-wide facts (the strategy's dictionary
// watcher); a sub-interpreter would need its own, so they load only in the
// main interpreter and refuse any other with a clear ImportError.
inline void require_main_interpreter(const char* module_name) {
    if (PyInterpreterState_Get() != PyInterpreterState_Main())
        raise(PyExc_ImportError, "%s can only be imported in the main interpreter, not in a sub-interpreter",
              module_name);
}

}  // namespace py

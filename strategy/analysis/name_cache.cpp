#include "name_cache.hpp"

#include <cstring>

#include "calls.hpp"

namespace sorvane::analysis {
namespace {

// One of the interpreter's own builtins whose work a run does inline.
class own_builtin {
public:
    explicit constexpr own_builtin(const char* name) : name_(name) {}

    // Whether `callable` is it: its C function is the one the builtins
    // module's definition names so, bound to that module.
    bool is(py::handle callable, py::handle builtins) {
        PyObject* c = callable.ptr();
        if (!c || !PyCFunction_CheckExact(c)) return false;
        PyObject* self = PyCFunction_GET_SELF(c);
        if (!self || !PyModule_CheckExact(self) || PyModule_GetDict(self) != builtins.ptr()) return false;
        const PyModuleDef* definition = PyModule_GetDef(self);
        if (!definition || !definition->m_methods) return false;
        // The definition is the interpreter's static one: its entry is found once.
        if (definition != searched_) {
            entry_ = nullptr;
            for (const PyMethodDef* m = definition->m_methods; m->ml_name && !entry_; ++m)
                if (std::strcmp(m->ml_name, name_) == 0) entry_ = m;
            searched_ = definition;
        }
        return entry_ && entry_->ml_meth == PyCFunction_GET_FUNCTION(c);
    }

private:
    const char* name_;
    const PyModuleDef* searched_ = nullptr;
    const PyMethodDef* entry_ = nullptr;
};

own_builtin builtin_round{"round"}, builtin_len{"len"};

// `n` as the module's code finds it: its namespace, then the builtins.
py::handle as_found(PyObject* namespace_dict, const module_state& st, name n) {
    py::handle value = py::dict_get(namespace_dict, st[n]);
    return value ? value : py::dict_get(st.builtins, st[n]);
}

}  // namespace

void name_cache::check() {
    const std::uint64_t now = namespace_generation();
    const module_state& st = state(module_);
    PyObject* namespace_dict = PyModule_GetDict(module_);
    watch(st.builtins.ptr());
    bool ok = true;
    for (int f = 0; ok && f < function_count; ++f) {
        if (!calls::run.has(static_cast<fn>(f))) continue;
        py::handle callee = py::dict_get(namespace_dict, st[static_cast<fn>(f)]);
        ok = callee && is_own(module_, callee, static_cast<fn>(f));
    }
    ok = ok && builtin_round.is(as_found(namespace_dict, st, name::round), st.builtins) &&
         builtin_len.is(as_found(namespace_dict, st, name::len), st.builtins);
    inline_ok_ = ok;
    checked_ = now;
}

bool name_cache::after_change() {
    // As in Python, the spin source (and the module it came from) is let go
    // once called.
    spin_ = py::object();
    percentages_ = py::object();
    cached_ = stale;
    return inline_ok();
}

py::handle name_cache::look_up_spin_source() {
    const std::uint64_t now = namespace_generation();
    const module_state& st = state(module_);
    py::handle percentages = py::dict_get(PyModule_GetDict(module_), st[name::Percentages]);
    if (percentages && PyModule_CheckExact(percentages.ptr()) && checked_ == now && inline_ok_) {
        // A plain module's attribute is its dictionary's entry: module objects
        // define no attribute of that name, and their type cannot gain one.
        PyObject* namespace_dict = PyModule_GetDict(percentages.ptr());
        py::handle spin = py::dict_get(namespace_dict, st[name::spin_wheel]);
        if (spin) {
            watch(namespace_dict);
            percentages_ = py::borrow(percentages);
            spin_ = py::borrow(spin);
            spin_vectorcall_ = PyVectorcall_Function(spin.ptr()) != nullptr;
            cached_ = now;
            return spin_;
        }
    }
    // Anything else is looked up afresh for every spin.
    spin_ = py::attr(global(module_, name::Percentages), st[name::spin_wheel]);
    cached_ = stale;
    return spin_;
}

py::object name_cache::spin_looked_up() {
    py::object spin_wheel = py::attr(global(module_, name::Percentages), state(module_)[name::spin_wheel]);
    return py::call(spin_wheel, {});
}

void name_cache::check_signals() {
    until_signal_check_ = spins_per_signal_check;
    if (PyErr_CheckSignals() < 0) throw py::error{};
}

void name_cache::look_up_simulator() {
    const std::uint64_t now = namespace_generation();
    const module_state& st = state(module_);
    simulator_ = global(module_, fn::Sorvane_Simulator);
    simulator_own_ = is_own(module_, simulator_, fn::Sorvane_Simulator);
    py::handle in_namespace = py::dict_get(PyModule_GetDict(module_), st[fn::Sorvane_Simulator]);
    // Found among the builtins: looked up again for every run.
    simulator_generation_ = in_namespace ? now : stale;
}

}  // namespace sorvane::analysis

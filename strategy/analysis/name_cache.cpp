#include "name_cache.hpp"

#include "calls.hpp"

namespace sorvane::analysis {

void name_cache::check() {
    const std::uint64_t now = namespace_generation();
    inline_ok_ = calls::holds_defaults(module_, calls::run);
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

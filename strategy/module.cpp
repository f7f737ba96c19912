// The Sorvane module: what it imports when it loads, and its function table.
#include <new>

#include "base_unit.hpp"
#include "form_data.hpp"
#include "groups.hpp"
#include "module.hpp"
#include "percentage.hpp"
#include "simulator.hpp"
#include "stakes.hpp"

namespace sorvane {
namespace {

// The function table, in the order the module binds it; indexed by `fn`.
PyMethodDef methods[] = {
    py::single_def<info_read_data_from_file, read_data_from_file>(),
    py::single_def<info_process_data, process_data>(),
    py::single_def<info_get_group, get_group>(),
    py::fastcall_def<info_increment_groups, 9, increment_groups>(),
    py::single_def<info_winning_numbers_per_group, winning_numbers_per_group>(),
    py::single_def<info_winning_numbers, winning_numbers>(),
    py::fastcall_def<info_amount_per_number, 3, amount_per_number>(),
    py::fastcall_def<info_amount_on_zero, 3, amount_on_zero>(),
    py::fastcall_def<info_bet_amount_per_step, 3, bet_amount_per_step>(),
    py::fastcall_def<info_profit_on_step, 4, profit_on_step>(),
    py::fastcall_def<analysis::info_Sorvane_Simulator, 4, analysis::Sorvane_Simulator>(),
    py::fastcall_def<analysis::info_Sorvane_Percentage, 4, analysis::Sorvane_Percentage>(),
    py::fastcall_def<analysis::info_Sorvane_Optimal_Base_Unit, 6, analysis::Sorvane_Optimal_Base_Unit>(),
    {nullptr, nullptr, 0, nullptr},
};
constexpr int bound_functions = static_cast<int>(sizeof(methods) / sizeof(methods[0])) - 1;

// One watcher for the process: every instance of the module shares the
// generation, and the watcher outlives them all (a module reloaded many times
// would otherwise run out of the interpreter's few watcher slots).
int namespace_watcher = -1;

int on_namespace_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    ++detail::generation;
    return 0;
}

// The load table: imported in this order and bound under these names.
void import_dependencies(PyObject* module) {
    struct binding {
        const char* bound_name;
        const char* module_name;
        const char* member;  // from <module_name> import <member>, or null
    };
    constexpr binding load_table[] = {
        {"Tarvix", "Tarvix", nullptr},
        {"time", "time", nullptr},
        {"datetime", "datetime", "datetime"},
        {"os", "os", nullptr},
        {"Percentages", "Percentages", nullptr},
        {"tk", "tkinter", nullptr},
        {"messagebox", "tkinter.messagebox", nullptr},
        {"pyautogui", "pyautogui", nullptr},
        {"json", "json", nullptr},
        {"Live_Graph", "Live_Graph", nullptr},
    };
    for (const binding& b : load_table) {
        py::object value = py::import(b.module_name);
        if (b.member) value = py::attr(value, b.member);
        py::check(PyModule_AddObjectRef(module, b.bound_name, value.ptr()));
    }
}

void init_state(PyObject* module) {
    module_state& st = *new (PyModule_GetState(module)) module_state{};
    for (int g = 0; g < wheel::group_count; ++g) st.labels[g] = py::interned(wheel::label_text[g]);
    for (int f = 0; f < bound_functions; ++f) st.function_names[f] = py::interned(methods[f].ml_name);
    st.martingale = py::interned("Sorvane Martingale");
    st.prog_kwname = py::tuple({py::interned("prog")});
    st.yes = py::interned("yes");
    st.no = py::interned("no");
    st.name_Tarvix = py::interned("Tarvix");
    st.name_Percentages = py::interned("Percentages");
    st.name_spin_wheel = py::interned("spin_wheel");
    st.name_get_base_units = py::interned("get_base_units");
    st.name_os = py::interned("os");
    st.name_json = py::interned("json");
    st.name_stat = py::interned("stat");
    st.name_st_size = py::interned("st_size");
    st.name_open = py::interned("open");
    st.name_load = py::interned("load");
    st.name_get = py::interned("get");
    st.name_round = py::interned("round");
    st.key_nb_groups = py::interned("Sorvane_nb_groups");
    st.key_prog = py::interned("Sorvane_prog");
    st.mode_read = py::interned("r");
    // The builtins of the import machinery that loads us: the interpreter's own,
    // whatever builtins the code that later calls in may have.
    st.builtins = py::borrow(PyEval_GetBuiltins());
    if (namespace_watcher < 0) namespace_watcher = py::check(PyDict_AddWatcher(on_namespace_change));
}

int exec_module(PyObject* module) noexcept {
    return py::status([&] {
        init_state(module);
        import_dependencies(module);
        py::check(PyModule_AddFunctions(module, methods));
        watch(PyModule_GetDict(module));
    });
}

void free_module(void* module) {
    if (auto* st = static_cast<module_state*>(PyModule_GetState(static_cast<PyObject*>(module)))) st->~module_state();
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "Sorvane",
    nullptr,
    sizeof(module_state),
    nullptr,  // functions are bound after the load-time imports
    slots,
    nullptr,
    nullptr,
    free_module,
};

}  // namespace

std::uint64_t detail::generation = 0;

module_state& state(PyObject* module) {
    return *static_cast<module_state*>(PyModule_GetState(module));
}

void watch(PyObject* dict) {
    py::check(PyDict_Watch(namespace_watcher, dict));
}

py::object global(PyObject* module, py::handle name) {
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(module), name.ptr());  // borrowed
    if (!value && !PyErr_Occurred()) value = PyDict_GetItemWithError(state(module).builtins.ptr(), name.ptr());
    if (!value) {
        if (!PyErr_Occurred()) py::raise(PyExc_NameError, "name '%U' is not defined", name.ptr());
        throw py::error{};
    }
    return py::borrow(value);
}

bool is_own(PyObject* module, py::handle callable, fn f) {
    PyObject* c = callable.ptr();
    if (!PyCFunction_CheckExact(c)) return false;
    auto* function = reinterpret_cast<PyCFunctionObject*>(c);
    return function->m_ml == &methods[static_cast<int>(f)] && function->m_self == module;
}

}  // namespace sorvane

PyMODINIT_FUNC PyInit_Sorvane() {
    return PyModuleDef_Init(&sorvane::definition);
}

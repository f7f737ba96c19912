// The Sorvane module: what it imports when it loads, and its function table.
#include <iterator>

#include "base_unit.hpp"
#include "entry.hpp"
#include "form_data.hpp"
#include "groups.hpp"
#include "module.hpp"
#include "percentage.hpp"
#include "session.hpp"
#include "simulator.hpp"
#include "stakes.hpp"

namespace sorvane {
namespace {

using analysis::info_Sorvane_Optimal_Base_Unit, analysis::info_Sorvane_Percentage, analysis::info_Sorvane_Simulator;
using analysis::Sorvane_Optimal_Base_Unit, analysis::Sorvane_Percentage, analysis::Sorvane_Simulator;

// The function table, indexed by `fn`: made from the same list.
#define SORVANE_TABLE_ROW(name) py::def<info_##name, name>(),
PyMethodDef methods[] = {
    SORVANE_FUNCTIONS(SORVANE_TABLE_ROW)  // one row per function, then the end
    {nullptr, nullptr, 0, nullptr},
};
#undef SORVANE_TABLE_ROW
static_assert(std::size(methods) == function_count + 1);

// One watcher for the process: every instance of the module shares the
// generation, and the watcher outlives them all (a module reloaded many times
// would otherwise run out of the interpreter's few watcher slots). Watcher ids
// belong to an interpreter: the module loads only in the main one.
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
        py::object value = py::import(module, b.module_name);
        if (b.member) value = py::attr(value, b.member);
        py::check(PyModule_AddObjectRef(module, b.bound_name, value.ptr()));
    }
}

// Every reference the state holds besides its base, for the garbage collector
// and m_clear; the size check fails to compile when a member is left out.
constexpr py::object module_state::*single_references[] = {
    &module_state::martingale,
    &module_state::prog_kwname,
    &module_state::yes,
    &module_state::no,
    &module_state::name_Tarvix,
    &module_state::name_Percentages,
    &module_state::name_spin_wheel,
    &module_state::name_get_base_units,
    &module_state::name_os,
    &module_state::name_json,
    &module_state::name_stat,
    &module_state::name_st_size,
    &module_state::name_open,
    &module_state::name_load,
    &module_state::name_get,
    &module_state::name_round,
    &module_state::key_nb_groups,
    &module_state::key_prog,
    &module_state::mode_read,
};
static_assert(sizeof(module_state) == sizeof(py::module_base) + sizeof(module_state::labels) +
                                          sizeof(module_state::function_names) +
                                          std::size(single_references) * sizeof(py::object),
              "single_references must name every reference of module_state");

template <typename Visit>
void for_each_reference(module_state& st, Visit&& visit) {
    visit(st.builtins);
    for (py::object& label : st.labels) visit(label);
    for (py::object& name : st.function_names) visit(name);
    for (py::object module_state::*member : single_references) visit(st.*member);
}

void init_state(PyObject* module) {
    module_state& st = py::create_state<module_state>(module);
    for (int g = 0; g < wheel::group_count; ++g) st.labels[g] = py::interned(wheel::label_text[g]);
    for (int f = 0; f < function_count; ++f) st.function_names[f] = py::interned(methods[f].ml_name);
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
    if (namespace_watcher < 0) namespace_watcher = py::check(PyDict_AddWatcher(on_namespace_change));
}

int exec_module(PyObject* module) noexcept {
    return py::status([&] {
        py::require_main_interpreter("Sorvane");
        init_state(module);
        import_dependencies(module);
        py::check(PyModule_AddFunctions(module, methods));
        watch(PyModule_GetDict(module));
    });
}

// The state is zeroed memory until exec_module constructs it: empty references.
int traverse_module(PyObject* module, visitproc visit, void* arg) {
    int status = 0;
    if (auto* st = static_cast<module_state*>(PyModule_GetState(module)))
        for_each_reference(*st, [&](py::object& o) {
            if (status == 0 && o) status = visit(o.ptr(), arg);
        });
    return status;
}

int clear_module(PyObject* module) {
    if (auto* st = static_cast<module_state*>(PyModule_GetState(module)))
        for_each_reference(*st, [](py::object& o) { o = py::object{}; });
    return 0;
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
    traverse_module,
    clear_module,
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

// The Sorvane module: what it imports when it loads, its function table, the
// names it interns and the lookups it keeps.
#include <cstring>
#include <iterator>

#include "analysis/base_unit.hpp"
#include "analysis/percentage.hpp"
#include "analysis/simulator.hpp"
#include "form_data.hpp"
#include "groups.hpp"
#include "live/entry.hpp"
#include "live/session.hpp"
#include "module.hpp"
#include "money.hpp"
#include "stakes.hpp"

namespace sorvane {
namespace {

using analysis::info_Sorvane_Optimal_Base_Unit, analysis::info_Sorvane_Percentage, analysis::info_Sorvane_Simulator;
using analysis::Sorvane_Optimal_Base_Unit, analysis::Sorvane_Percentage, analysis::Sorvane_Simulator;
using live::info_lets_bet, live::info_Sorvane_Strategy;
using live::lets_bet, live::Sorvane_Strategy;

// The function table, indexed by `fn`: made from the same list.
#define SORVANE_TABLE_ROW(name) py::def<info_##name, name>(),
PyMethodDef methods[] = {
    SORVANE_FUNCTIONS(SORVANE_TABLE_ROW)  // one row per function, then the end
    {nullptr, nullptr, 0, nullptr},
};
#undef SORVANE_TABLE_ROW
static_assert(std::size(methods) == function_count + 1);

// The text of each interned name, indexed by `name`, and whether it is a
// keyword name: made from the same list.
struct name_text {
    const char* text;
    bool keyword;
};
#define SORVANE_NAME_TEXT(id) {#id, false},
#define SORVANE_TEXT_TEXT(id, text) {text, false},
#define SORVANE_KEYWORD_TEXT(id, text) {text, true},
constexpr name_text name_texts[] = {SORVANE_NAMES(SORVANE_NAME_TEXT, SORVANE_TEXT_TEXT, SORVANE_KEYWORD_TEXT)};
#undef SORVANE_NAME_TEXT
#undef SORVANE_TEXT_TEXT
#undef SORVANE_KEYWORD_TEXT
static_assert(std::size(name_texts) == name_count);

// A plain module's attribute is its dictionary's entry for every name that is
// not a dunder: neither module objects nor their type define one, and the
// type cannot gain one. The kept member lookups rely on it.
constexpr bool no_dunder_names() {
    for (const name_text& n : name_texts)
        if (n.text[0] == '_' && n.text[1] == '_') return false;
    return true;
}
static_assert(no_dunder_names());

#define SORVANE_PAUSE_SECONDS(id, seconds) seconds,
constexpr double pause_seconds[] = {SORVANE_PAUSES(SORVANE_PAUSE_SECONDS)};
#undef SORVANE_PAUSE_SECONDS
static_assert(std::size(pause_seconds) == pause_count);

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

static_assert(sizeof(module_state) == sizeof(py::module_base) + sizeof(module_state::labels) +
                                          sizeof(module_state::progression_names) +
                                          sizeof(module_state::function_names) + sizeof(module_state::interned) +
                                          sizeof(module_state::pauses) + sizeof(module_state::kept),
              "for_each_reference must visit every reference of module_state");

// Every reference the state holds, for the garbage collector and m_clear.
template <typename Visit>
void for_each_reference(module_state& st, Visit&& visit) {
    visit(st.builtins);
    for (py::object& label : st.labels) visit(label);
    for (py::object& progression_name : st.progression_names) visit(progression_name);
    for (py::object& function_name : st.function_names) visit(function_name);
    for (py::object& interned : st.interned) visit(interned);
    for (py::object& seconds : st.pauses) visit(seconds);
}

void init_state(PyObject* module) {
    module_state& st = py::create_state<module_state>(module);
    for (int g = 0; g < wheel::group_count; ++g) st.labels[g] = py::interned(wheel::label_text[g]);
    for (int p = 0; p < progressions::progression_count; ++p)
        st.progression_names[p] = py::interned(progressions::table[p].name);
    for (int f = 0; f < function_count; ++f) st.function_names[f] = py::interned(methods[f].ml_name);
    for (int n = 0; n < name_count; ++n) {
        py::object text = py::interned(name_texts[n].text);
        st.interned[n] = name_texts[n].keyword ? py::tuple({text}) : text;
    }
    for (int p = 0; p < pause_count; ++p) st.pauses[p] = py::floating(pause_seconds[p]);
    if (namespace_watcher < 0) namespace_watcher = py::check(PyDict_AddWatcher(on_namespace_change));
    // Every lookup the module keeps reads these two first.
    watch(PyModule_GetDict(module));
    watch(st.builtins.ptr());
}

int exec_module(PyObject* module) noexcept {
    return py::status([&] {
        py::require_main_interpreter("Sorvane");
        init_state(module);
        import_dependencies(module);
        py::check(PyModule_AddFunctions(module, methods));
    });
}

// One of the interpreter's own builtins whose work the module does inline.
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

own_builtin builtin_round{"round"}, builtin_len{"len"}, builtin_min{"min"};

// `key` as the module's code finds it: its namespace, then the builtins; empty when neither has it.
py::handle as_found(PyObject* module, const module_state& st, py::handle key) {
    py::handle value = py::dict_get(PyModule_GetDict(module), key);
    return value || !st.builtins ? value : py::dict_get(st.builtins, key);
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
    if (detail::last_module == module) detail::last_module = nullptr;
    if (auto* st = static_cast<module_state*>(PyModule_GetState(static_cast<PyObject*>(module)))) st->~module_state();
}

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "Sorvane",
    nullptr,
    sizeof(module_state),
    nullptr,  // functions are bound after the load-time imports
    py::main_interpreter_slots<exec_module>,
    traverse_module,
    clear_module,
    free_module,
};

}  // namespace

std::uint64_t detail::generation = 0;
PyObject* detail::last_module = nullptr;
module_state* detail::last_state = nullptr;

module_state& detail::find_state(PyObject* module) {
    auto* st = static_cast<module_state*>(PyModule_GetState(module));
    last_module = module;
    last_state = st;
    return *st;
}

void watch(PyObject* dict) {
    py::check(PyDict_Watch(namespace_watcher, dict));
}

// A lookup is kept only when it changed nothing itself (a key's __eq__ may run code).
py::object detail::look_up(PyObject* module, kept_lookup& kept, py::handle key) {
    const std::uint64_t before = generation;
    py::object value = py::global(module, key);
    if (generation == before) kept = {before, nullptr, value.ptr()};
    return value;
}

py::object detail::look_up_member(kept_lookup& kept, py::handle owner, py::handle key) {
    if (PyModule_CheckExact(owner.ptr())) {
        PyObject* dict = PyModule_GetDict(owner.ptr());
        const std::uint64_t before = generation;
        if (py::handle value = py::dict_get(dict, key)) {
            watch(dict);
            if (generation == before) kept = {before, owner.ptr(), value.ptr()};
            return py::borrow(value);
        }
    }
    return py::attr(owner, key);
}

void detail::work_out_defaults(PyObject* module, module_state& st) {
    const std::uint64_t before = generation;
    name_defaults now;
    now.generation = before;
    for (int f = 0; f < function_count; ++f) {
        py::handle callee = as_found(module, st, st[static_cast<fn>(f)]);
        if (callee && is_own(module, callee, static_cast<fn>(f))) now.own_functions |= std::uint32_t{1} << f;
    }
    now.round = builtin_round.is(as_found(module, st, st[name::round]), st.builtins);
    now.len = builtin_len.is(as_found(module, st, st[name::len]), st.builtins);
    now.min = builtin_min.is(as_found(module, st, st[name::min]), st.builtins);
    // Lookups that ran code leave nothing to rely on.
    st.kept.defaults = generation == before ? now : name_defaults{};
}

py::object plain_rounded(py::handle x) {
    PyObject* v = x.ptr();
    if (PyLong_CheckExact(v)) return py::borrow(x);
    double r = 0;
    if (PyFloat_CheckExact(v) && money::round_to_cent(PyFloat_AS_DOUBLE(v), r)) return py::floating(r);
    return {};
}

bool is_own(PyObject* module, py::handle callable, fn f) {
    PyObject* c = callable.ptr();
    if (!PyCFunction_CheckExact(c)) return false;
    // Each function of the table has its own entry point.
    return PyCFunction_GET_FUNCTION(c) == methods[static_cast<int>(f)].ml_meth && PyCFunction_GET_SELF(c) == module;
}

}  // namespace sorvane

PyMODINIT_FUNC PyInit_Sorvane() {
    return PyModuleDef_Init(&sorvane::definition);
}

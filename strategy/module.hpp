// What the capabilities of the Sorvane module share: the function table's
// identities, every name and fixed string the module's code uses, interned
// once when it loads, and lookups through the module's namespace at call time
// (so a replaced Sorvane.<name> is honoured at once).
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>

#include "progressions.hpp"
#include "py.hpp"
#include "wheel.hpp"

// The module functions, in the order the module binds them. The enumeration
// `fn` and the function table are both made from this one list.
#define SORVANE_FUNCTIONS(X)     \
    X(read_data_from_file)       \
    X(process_data)              \
    X(get_group)                 \
    X(increment_groups)          \
    X(winning_numbers_per_group) \
    X(lets_bet)                  \
    X(winning_numbers)           \
    X(amount_per_number)         \
    X(amount_on_zero)            \
    X(bet_amount_per_step)       \
    X(profit_on_step)            \
    X(Sorvane_Strategy)          \
    X(Sorvane_Simulator)         \
    X(Sorvane_Percentage)        \
    X(Sorvane_Optimal_Base_Unit)

// The sender of session reports is a build setting (CMake: SORVANE_REPORT_SENDER).
#ifndef SORVANE_REPORT_SENDER
#error "SORVANE_REPORT_SENDER must name the sender address of session reports"
#endif

// Every other name and fixed string the module's code uses: NAME(x) is the
// text "x"; TEXT(id, text) a text that is no C++ name; KEYWORD(id, text) the
// keyword names (text,) that close a call. The enumeration `name`, the state
// that holds them, their creation and the garbage collector's view of them are
// all made from this one list.
// clang-format off
#define SORVANE_NAMES(NAME, TEXT, KEYWORD)                                                              \
    /* host modules and builtins, as the module's namespace binds them */                               \
    NAME(Tarvix) NAME(Percentages) NAME(Live_Graph) NAME(os) NAME(json) NAME(time) NAME(datetime)       \
    NAME(tk) NAME(messagebox) NAME(pyautogui) NAME(round) NAME(max) NAME(min) NAME(len) NAME(print)     \
    NAME(open) TEXT(int_, "int")                                                                        \
    /* their attributes and methods */                                                                  \
    NAME(spin_wheel) NAME(get_base_units) NAME(max_bets) NAME(is_light) NAME(mute) NAME(speak_message)  \
    NAME(can_I_bet) NAME(bet_time_closed) NAME(result_check) NAME(click_at) NAME(click_at_base_unit)    \
    NAME(click_on_black) NAME(click_at_undo) NAME(click_on_number) NAME(click_at_double)                \
    NAME(find_best_combination) NAME(optimize_bet_placement) NAME(format_time) NAME(save_balance)       \
    NAME(save_data) NAME(send_email) NAME(LiveGraph) NAME(update_graph) NAME(keep_alive) NAME(run)      \
    NAME(Tk) NAME(withdraw) NAME(attributes) NAME(destroy) NAME(showerror) NAME(sleep) NAME(path)       \
    NAME(join) NAME(getenv) NAME(makedirs) NAME(_exit) NAME(stat) NAME(st_size) NAME(load) NAME(size)   \
    NAME(now) NAME(date) NAME(strftime) NAME(get) NAME(items) NAME(index) NAME(append)                  \
    /* form data keys, answers and fixed strings */                                                     \
    NAME(Sorvane_nb_groups)                                                                             \
    NAME(Sorvane_prog)                                                                                  \
    NAME(yes)                                                                                           \
    NAME(no)                                                                                            \
    NAME(Sorvane)                                                                                       \
    NAME(Sorv)                                                                                          \
    NAME(Stake_us)                                                                                      \
    NAME(APPDATA)                                                                                       \
    NAME(Kestrune_Roulette)                                                                             \
    NAME(Won)                                                                                           \
    NAME(Lost)                                                                                          \
    NAME(Tied)                                                                                          \
    TEXT(table_limit, "Table Limit")                                                                    \
    TEXT(pragmatic_table, "Roulette Pragmatic Classic")                                                 \
    TEXT(loading, "Loading ...")                                                                        \
    TEXT(done, "Done!")                                                                                 \
    TEXT(live88_refusal, "This strategy doesn't work on Live88 tables yet. ")                           \
    TEXT(pragmatic_refusal, "This strategy doesn't work on Pragmatic tables yet. ")                     \
    TEXT(topmost, "-topmost")                                                                           \
    TEXT(form_data_file, "form_data.txt")                                                               \
    TEXT(read_mode, "r")                                                                                \
    TEXT(write_mode, "w")                                                                               \
    TEXT(graph_title, "Live Stats")                                                                     \
    TEXT(graph_icon, "assets/Tarvix_logo.ico")                                                          \
    TEXT(old_way, "Old way")                                                                            \
    TEXT(date_format, "%d/%m/%Y")                                                                       \
    TEXT(report_sender, SORVANE_REPORT_SENDER)                                                          \
    TEXT(probability_wait, "Please wait while calculating the probability ...")                         \
    TEXT(base_unit_wait, "Please wait while calculating the optimal base unit ...")                     \
    /* keyword names */                                                                                 \
    KEYWORD(prog_keyword, "prog")                                                                       \
    KEYWORD(parent_keyword, "parent")                                                                   \
    KEYWORD(exist_ok_keyword, "exist_ok")                                                               \
    KEYWORD(from_addr_keyword, "from_addr")
// clang-format on

// The pauses of the live session, in seconds: one float each, made once, as a
// constant of Python code is.
#define SORVANE_PAUSES(X) X(after_click, 0.01) X(after_chip, 0.1) X(after_double, 0.5)

namespace sorvane {

#define SORVANE_ENUMERATOR(id) id,
enum class fn : int { SORVANE_FUNCTIONS(SORVANE_ENUMERATOR) count };
#undef SORVANE_ENUMERATOR
constexpr int function_count = static_cast<int>(fn::count);

#define SORVANE_NAME_ENUMERATOR(id) id,
#define SORVANE_TEXT_ENUMERATOR(id, text) id,
enum class name : int {
    SORVANE_NAMES(SORVANE_NAME_ENUMERATOR, SORVANE_TEXT_ENUMERATOR, SORVANE_TEXT_ENUMERATOR) count
};
#undef SORVANE_NAME_ENUMERATOR
#undef SORVANE_TEXT_ENUMERATOR
constexpr int name_count = static_cast<int>(name::count);

#define SORVANE_PAUSE_ENUMERATOR(id, seconds) id,
enum class pause : int { SORVANE_PAUSES(SORVANE_PAUSE_ENUMERATOR) count };
#undef SORVANE_PAUSE_ENUMERATOR
constexpr int pause_count = static_cast<int>(pause::count);

constexpr std::uint64_t stale_generation = ~std::uint64_t{0};

// A lookup kept while no namespace it read has changed (see
// namespace_generation): borrowed, as those namespaces hold it.
struct kept_lookup {
    std::uint64_t generation = stale_generation;
    PyObject* owner = nullptr;  // for a member: the plain module it was found in
    PyObject* value = nullptr;
};

// Which names still hold what the module was loaded with: bit f of
// own_functions for the module's own function `f`; `round`, `len` and `min`
// the interpreter's own.
struct name_defaults {
    std::uint64_t generation = stale_generation;
    std::uint32_t own_functions = 0;
    bool round = false, len = false, min = false;
};

// What the module's code has looked up, kept between calls. Borrowed pointers
// only: nothing here for the garbage collector.
struct kept_lookups {
    kept_lookup globals[name_count];
    kept_lookup functions[function_count];
    kept_lookup members[name_count];  // by attribute name
    name_defaults defaults;
};

// Interned names and fixed strings, created once when the module loads; the
// builtins of the module's own code are in the base.
struct module_state : py::module_base {
    py::object labels[wheel::group_count];  // "LOR" ... "HER"
    py::object progression_names[progressions::progression_count];
    py::object function_names[function_count];
    py::object interned[name_count];  // by `name`; a KEYWORD is its tuple of one name
    py::object pauses[pause_count];
    kept_lookups kept;

    py::handle operator[](name n) const { return interned[static_cast<int>(n)]; }
    py::handle operator[](fn f) const { return function_names[static_cast<int>(f)]; }
    py::handle operator[](pause p) const { return pauses[static_cast<int>(p)]; }
    py::handle operator[](progressions::progression p) const { return progression_names[static_cast<int>(p)]; }
};

namespace detail {
// The module whose state was last asked for, and that state: nearly every
// call comes from the one module there is.
extern PyObject* last_module;
extern module_state* last_state;
module_state& find_state(PyObject* module);
}  // namespace detail

inline module_state& state(PyObject* module) {
    if (module == detail::last_module) return *detail::last_state;
    return detail::find_state(module);
}

// Bumped by a dictionary watcher whenever a namespace that a kept lookup read
// changes (the module's, its builtins, a host module's, the spin source's), so
// kept lookups stay exact without a lookup per use.
namespace detail {
extern std::uint64_t generation;
}
inline std::uint64_t namespace_generation() {
    return detail::generation;
}
void watch(PyObject* dict);

namespace detail {
py::object look_up(PyObject* module, kept_lookup& kept, py::handle key);
py::object look_up_member(kept_lookup& kept, py::handle owner, py::handle key);
void work_out_defaults(PyObject* module, module_state& st);
}  // namespace detail

// A name as the module's own code sees it, as it is now: its namespace, then
// its builtins.
inline py::object global(PyObject* module, name n) {
    module_state& st = state(module);
    kept_lookup& kept = st.kept.globals[static_cast<int>(n)];
    if (kept.generation == detail::generation) return py::borrow(kept.value);
    return detail::look_up(module, kept, st[n]);
}
inline py::object global(PyObject* module, fn f) {
    module_state& st = state(module);
    kept_lookup& kept = st.kept.functions[static_cast<int>(f)];
    if (kept.generation == detail::generation) return py::borrow(kept.value);
    return detail::look_up(module, kept, st[f]);
}

// `owner.attribute` as it is now, e.g. `Tarvix.can_I_bet`.
inline py::object member(PyObject* module, name owner, name attribute) {
    module_state& st = state(module);
    py::object o = global(module, owner);
    kept_lookup& kept = st.kept.members[static_cast<int>(attribute)];
    // A module's class can change without any namespace changing.
    if (kept.generation == detail::generation && kept.owner == o.ptr() && PyModule_CheckExact(o.ptr()))
        return py::borrow(kept.value);
    return detail::look_up_member(kept, o, st[attribute]);
}

// What the names hold now (name_defaults).
inline const name_defaults& defaults(PyObject* module) {
    module_state& st = state(module);
    if (st.kept.defaults.generation != detail::generation) detail::work_out_defaults(module, st);
    return st.kept.defaults;
}

// One of the module's own functions, by name: f(args...).
inline py::object call(PyObject* module, fn f, std::initializer_list<py::handle> args, py::handle kwnames = {}) {
    py::object callee = global(module, f);
    return py::call(callee, args, kwnames);
}

// round(x, 2) by the interpreter's own `round`, for an exact int or float
// (an int rounds to itself); empty when it needs the interpreter.
py::object plain_rounded(py::handle x);

// round(x, 2), with x already worked out.
inline py::object rounded(PyObject* module, py::handle x) {
    if (defaults(module).round)
        if (py::object r = plain_rounded(x)) return r;
    py::object round = global(module, name::round);
    return py::call(round, {x, py::integer(2)});
}
// round(value(), 2): `round` is looked up first, as Python evaluates the call.
template <typename Value>
requires std::invocable<Value&> py::object rounded(PyObject* module, Value&& value) {
    py::object round = global(module, name::round);
    const bool builtin = defaults(module).round;  // what was looked up is called, whatever value() rebinds
    py::object x = value();
    if (builtin)
        if (py::object r = plain_rounded(x)) return r;
    return py::call(round, {x, py::integer(2)});
}

// len(x) in the module's own code: whatever `len` names now, called; what it
// answers need not be an int.
inline py::object len_of(PyObject* module, py::handle x) {
    if (PyList_CheckExact(x.ptr()) && defaults(module).len) return py::integer(PyList_GET_SIZE(x.ptr()));
    py::object len = global(module, name::len);
    return py::call(len, {x});
}

// print(line) in the module's own code.
inline void print_line(PyObject* module, name line) {
    py::object print = global(module, name::print);
    py::call(print, {state(module)[line]});
}

// Whether `callable` is still this module's own function `f`, so that a call
// can skip the interpreter.
bool is_own(PyObject* module, py::handle callable, fn f);

// Runs the module's own function inline, in place of calling it by name, with
// the traceback entry that the call would have added when it fails.
template <typename Body>
decltype(auto) inline_call(const py::function_id& callee, Body&& body) {
    try {
        return body();
    } catch (const py::error&) {
        py::add_traceback(callee.qualified_name, callee.file, callee.line);
        throw;
    }
}

}  // namespace sorvane

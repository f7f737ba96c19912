/*
 * Brings the simulated table up to date before a call is answered. A host or plain call is first
 * recorded if calls are being recorded, then checked against this table if it names one; then the
 * clock is read once and the rounds due by that time are settled, with a number drawn for each.
 * That same time is returned, so the caller can judge its action against the round now open.
 */
#include "table_core.hpp"

namespace rounds {

table_core& core_of(py::handle capsule) {
    return py::capsule_value<table_core>(capsule);
}

double now(table_core& core) {
    py::object time = py::attr(core.clock, core.now_name);
    const double seconds = PyFloat_AsDouble(time.ptr());
    // -1.0 can also be a real time, so only a pending exception makes it an error.
    if (seconds == -1.0 && PyErr_Occurred()) throw py::error{};
    return seconds;
}

namespace {

int draw(table_core& core) {
    if (!core.scripted.empty()) {
        const int result = core.scripted.back();
        core.scripted.pop_back();
        return result;
    }
    // A loop, because the top six bits of every word in a block may be 37 or more and give no
    // number.
    for (;;) {
        if (std::optional<int> number = core.wheel.next_number()) return *number;
        py::object size = py::integer(static_cast<long long>(core.wheel.next_block_bytes()));
        py::object block = py::method(core.random, core.randbytes_name, {size});
        char* bytes = nullptr;
        Py_ssize_t length = 0;
        // `bytes` points into `block`, which must live until take_block has copied the words.
        py::check(PyBytes_AsStringAndSize(block.ptr(), &bytes, &length));
        core.wheel.take_block(reinterpret_cast<const unsigned char*>(bytes), static_cast<std::size_t>(length));
    }
}

// given != own, as the interpreter answers it: for two str, equal text (the same
// object included, as str's own comparison has it).
bool differs(py::handle given, py::handle own) {
    if (PyUnicode_CheckExact(given.ptr()) && PyUnicode_CheckExact(own.ptr()))
        return !given.is(own) && PyUnicode_Compare(given.ptr(), own.ptr()) != 0;
    return py::compare_via_interpreter(given, own, Py_NE);
}

// Each settlement moves the next one on by a window and a spin: with 15 seconds a round from 0,
// moment 31 settles two rounds.
void play_until(table_core& core, double moment) {
    while (core.cycle.settled_by(moment)) core.cycle.settle(draw(core));
}

void check_table(table_core& core, py::handle casino, py::handle table) {
    if (differs(casino, core.casino) || differs(table, core.name))
        py::raise(PyExc_ValueError, "this is the table %R of %R, not %R of %R", core.name.ptr(), core.casino.ptr(),
                  table.ptr(), casino.ptr());
}

double catch_up_if_due(table_core& core) {
    const double moment = now(core);
    if (core.cycle.settled_by(moment)) play_until(core, moment);
    return moment;
}

void record(table_core& core, py::handle name, py::handle args, py::handle kwargs) {
    py::object call = kwargs && py::truthy(kwargs) ? py::tuple({name, args, kwargs}) : py::tuple({name, args});
    py::append(core.calls, call);
}

}  // namespace

void catch_up(table_core& core) {
    play_until(core, now(core));
}

double host_call(table_core& core, const char* name, std::initializer_list<py::handle> args) {
    // Recorded before the check, so a call naming the wrong table is listed too.
    if (core.record_calls) record(core, py::str(name), py::tuple(args), {});
    check_table(core, args.begin()[0], args.begin()[1]);
    return catch_up_if_due(core);
}

double host_call(table_core& core, py::handle name, py::handle args, py::handle kwargs) {
    if (core.record_calls) record(core, name, args, kwargs);
    // Borrowed references, alive as long as `args`; a tuple that is too short leaves an IndexError
    // set for the throw.
    PyObject* casino = PyTuple_GetItem(args.ptr(), 0);
    PyObject* table = casino ? PyTuple_GetItem(args.ptr(), 1) : nullptr;
    if (!table) throw py::error{};
    check_table(core, casino, table);
    return catch_up_if_due(core);
}

double plain_call(table_core& core, const char* name, std::initializer_list<py::handle> args) {
    if (core.record_calls) record(core, py::str(name), py::tuple(args), {});
    return catch_up_if_due(core);
}

double plain_call(table_core& core, py::handle name, py::handle args) {
    if (core.record_calls) record(core, name, args, {});
    return catch_up_if_due(core);
}

void check_currency(table_core& core, py::handle currency) {
    if (differs(currency, core.currency))
        py::raise(PyExc_ValueError, "this table plays in %R, not %R", core.currency.ptr(), currency.ptr());
}

}  // namespace rounds

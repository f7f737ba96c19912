// What the live session's capabilities (entry decision, session loop,
// placement, report) share: every name looked up at call time, as the module's
// own Python code would see it, and Python's arithmetic and unpacking. The
// session is paced by the host, so names are interned where they are used.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>

#include "module.hpp"

namespace sorvane::live {

// `owner.attribute`, e.g. `Tarvix.can_I_bet`, looked up afresh on every call.
inline py::object member(PyObject* module, const char* owner, const char* attribute) {
    return py::attr(global(module, owner), py::interned(attribute));
}

// owner.attribute(args...)
inline py::object call(PyObject* module, const char* owner, const char* attribute,
                       std::initializer_list<py::handle> args) {
    py::object callee = member(module, owner, attribute);
    return py::call(callee, args);
}

// One of the module's own functions, by name.
inline py::object call(PyObject* module, fn f, std::initializer_list<py::handle> args) {
    py::object callee = global(module, f);
    return py::call(callee, args);
}

// self.name(args...)
inline py::object method(py::handle self, const char* name, std::initializer_list<py::handle> args = {}) {
    return py::method(self, py::interned(name), args);
}

// The names of keyword arguments that close a call, e.g. ("parent",).
inline py::object keywords(const char* name) {
    return py::tuple({py::interned(name)});
}

using py::add, py::divide, py::multiply, py::subtract, py::unpack;

// container[key]
inline py::object item(py::handle container, py::handle key) {
    return py::steal(PyObject_GetItem(container.ptr(), key.ptr()));
}
inline py::object item(py::handle container, Py_ssize_t index) {
    return item(container, py::integer(index));
}

// round(value(), 2): `round` is looked up first, as Python evaluates the call.
template <typename Value>
requires std::invocable<Value&> py::object rounded(PyObject* module, Value&& value) {
    py::object round = global(module, "round");
    py::object x = value();
    return py::call(round, {x, py::integer(2)});
}
inline py::object rounded(PyObject* module, py::handle x) {
    return rounded(module, [&] { return py::borrow(x); });
}

// How many times `range(count)` runs; a count beyond the machine's sizes is
// clamped, which no session lives long enough to notice.
inline Py_ssize_t repeats(py::handle count) {
    Py_ssize_t n = PyNumber_AsSsize_t(count.ptr(), nullptr);
    if (n == -1 && PyErr_Occurred()) throw py::error{};
    return n;
}

// The live graph, which exists only when the session opened it: a `liveStats`
// whose truth value changes mid-session finds none, as Python would.
inline py::handle graph(py::handle live_graph) {
    if (!live_graph)
        py::raise(PyExc_UnboundLocalError,
                  "cannot access local variable 'live_graph' where it is not associated with a value");
    return live_graph;
}

}  // namespace sorvane::live

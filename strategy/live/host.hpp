// What the live session's capabilities (entry decision, session loop,
// placement, report) share: calls into the host's modules and the
// interpreter's, every name interned in the module's state and looked up when
// the call is made, as the module's own Python code would look it up.
#pragma once

#include <cstddef>

#include "../module.hpp"

namespace sorvane::live {

using py::add, py::divide, py::multiply, py::subtract, py::unpack;
using sorvane::call;

// owner.attribute(args...)
inline py::object call(PyObject* module, name owner, name attribute, std::initializer_list<py::handle> args) {
    py::object callee = member(module, owner, attribute);
    return py::call(callee, args);
}

// time.sleep(seconds), with the session's own float for the pause.
inline void pause_for(PyObject* module, pause seconds) {
    call(module, name::time, name::sleep, {state(module)[seconds]});
}

// self.method_name(args...)
inline py::object method(PyObject* module, py::handle self, name method_name,
                         std::initializer_list<py::handle> args = {}) {
    return py::method(self, state(module)[method_name], args);
}

// container[key]
inline py::object item(py::handle container, py::handle key) {
    return py::steal(PyObject_GetItem(container.ptr(), key.ptr()));
}
inline py::object item(py::handle container, Py_ssize_t index) {
    return item(container, py::integer(index));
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

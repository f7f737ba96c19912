// The virtual clock's time() and sleep() at C level (clock.cpp).
#pragma once

#include "py.hpp"

namespace rounds {

// The module's state: the name the clock's time is kept under.
struct module_state : py::module_base {
    py::object now_name;
};

void add_clock_calls(PyObject* module);

}  // namespace rounds

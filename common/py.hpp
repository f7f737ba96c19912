// A small RAII layer over the CPython C API, shared by the extension modules,
// one header per concern:
//   py/ref.hpp       owned and borrowed references, and py::error
//   py/error.hpp     raising, status checks, the exception being raised
//   py/ops.hpp       Python's operations: truth, comparison, calls, the built-in
//                    types, arithmetic, unpacking, `with`
//   py/iterate.hpp   Python's for loop
//   py/capsule.hpp   a C++ object the interpreter owns
//   py/module.hpp    module state, and names as a module's own code sees them
//   py/function.hpp  module functions and their one boundary, py::guarded
// A failed C-API call throws py::error; py::guarded catches it at the edge of
// each module function, so bodies read straight through like the Python they
// mirror.
#pragma once

#include "py/capsule.hpp"
#include "py/error.hpp"
#include "py/function.hpp"
#include "py/iterate.hpp"
#include "py/module.hpp"
#include "py/ops.hpp"
#include "py/ref.hpp"

// What the installer's source files share: the function descriptors, the five
// module functions, and lookups as the module's own code sees names.
#pragma once

#include "py.hpp"

// The descriptor of a module function, placed just above its definition so
// that its traceback entry names the right file and line; its parameters are
// the names the function accepts by keyword.
#define INSTALLER_FUNCTION(fname, file, ...)                      \
    constexpr py::function_info info_##fname {                    \
#fname, "Add_strategy_Sorvane." #fname, file, __LINE__, { \
            __VA_ARGS__                                           \
        }                                                         \
    }

namespace installer {

using py::import;

// `name` as the module's own code sees it: its namespace, then the
// interpreter's builtins (not those of whoever calls).
inline py::object global(PyObject* module, const char* name) {
    py::object key = py::interned(name);
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(module), key.ptr());  // borrowed
    if (!value && !PyErr_Occurred()) {
        py::object builtins = import("builtins");
        value = PyDict_GetItemWithError(PyModule_GetDict(builtins.ptr()), key.ptr());  // kept by sys.modules
    }
    if (!value) {
        if (!PyErr_Occurred()) py::raise(PyExc_NameError, "name '%s' is not defined", name);
        py::throw_error();
    }
    return py::borrow(value);
}

extern const py::function_info info_add_code_after_line;
py::object add_code_after_line(PyObject* module, const py::arguments<3>& args);
extern const py::function_info info_add_code_after_two_lines;
py::object add_code_after_two_lines(PyObject* module, const py::arguments<3>& args);
extern const py::function_info info_add_code_after_three_lines;
py::object add_code_after_three_lines(PyObject* module, const py::arguments<3>& args);

extern const py::function_info info_delete_blocks_from_html_file;
py::object delete_blocks_from_html_file(PyObject* module, const py::arguments<2>& args);
extern const py::function_info info_delete_blocks_from_js_file;
py::object delete_blocks_from_js_file(PyObject* module, const py::arguments<2>& args);

}  // namespace installer

namespace installer {
// Imports `name` for the module's own code.
inline py::object import(PyObject*, const char* name) { return py::import(name); }
}  // namespace installer

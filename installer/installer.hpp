// What the installer's source files share: the function descriptors, the five
// module functions, and lookups as the module's own code sees names.
#pragma once

#include "py.hpp"

namespace installer {

// Names as the module's own code sees them: its namespace, then its builtins.
using py::global;
using py::import;

// The module's state holds only what every module of ours keeps.
struct module_state : py::module_base {};

extern const py::function_info<3> info_add_code_after_line;
py::object add_code_after_line(PyObject* module, const py::named_arguments<info_add_code_after_line>& args);
extern const py::function_info<3> info_add_code_after_two_lines;
py::object add_code_after_two_lines(PyObject* module, const py::named_arguments<info_add_code_after_two_lines>& args);
extern const py::function_info<3> info_add_code_after_three_lines;
py::object add_code_after_three_lines(PyObject* module,
                                      const py::named_arguments<info_add_code_after_three_lines>& args);

extern const py::function_info<2> info_delete_blocks_from_html_file;
py::object delete_blocks_from_html_file(PyObject* module,
                                        const py::named_arguments<info_delete_blocks_from_html_file>& args);
extern const py::function_info<2> info_delete_blocks_from_js_file;
py::object delete_blocks_from_js_file(PyObject* module,
                                      const py::named_arguments<info_delete_blocks_from_js_file>& args);

}  // namespace installer

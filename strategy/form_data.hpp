// The strategy's two settings, read from the host's saved page form.
#pragma once

#include "module.hpp"

namespace sorvane {

extern const py::function_info<1> info_read_data_from_file;
py::object read_data_from_file(PyObject* module, py::handle file_path);
extern const py::function_info<1> info_process_data;
py::object process_data(PyObject* module, py::handle data);

}  // namespace sorvane

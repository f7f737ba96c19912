/*
 * Loads a JSON file into a Python object and picks two entries out of a mapping as a tuple. The
 * functions do not call each other: a caller passes the loaded object on, and must first deal with
 * the None that an empty file gives.
 */
#include "form_data.hpp"

namespace sorvane {

PY_FUNCTION(Sorvane, read_data_from_file, "strategy/form_data.cpp", "file_path");
py::object read_data_from_file(PyObject* module, py::handle file_path) {
    const module_state& st = state(module);
    py::object os = global(module, name::os);
    py::object info = py::call(py::attr(os, st[name::stat]), {file_path});
    py::object size = py::attr(info, st[name::st_size]);
    // JSON has no empty document, so a zero-byte file is answered before the parser could raise on
    // it.
    if (py::compare_with_c_numbers(size, py::integer(0), Py_EQ)) return py::none();

    py::object file = py::call(global(module, name::open), {file_path, st[name::read_mode]});
    return py::with(file, [&](py::handle opened) {
        return py::call(py::attr(global(module, name::json), st[name::load]), {opened});
    });
}

PY_FUNCTION(Sorvane, process_data, "strategy/form_data.cpp", "data");
py::object process_data(PyObject* module, py::handle data) {
    const module_state& st = state(module);
    py::object nb_groups = py::method(data, st[name::get], {st[name::Sorvane_nb_groups]});
    py::object prog = py::method(data, st[name::get], {st[name::Sorvane_prog]});
    return py::tuple({nb_groups, prog});
}

}  // namespace sorvane

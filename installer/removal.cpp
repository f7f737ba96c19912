// Removing blocks of lines that start at a marker and end where their nesting
// closes: div elements in the page, braces in the script.
#include "installer.hpp"
#include "page_file.hpp"

namespace installer {
namespace {

// Python's any(marker in line for marker in start_markers).
bool holds_any(py::handle line, py::handle start_markers) {
    bool found = false;
    py::iterate(start_markers, [&](py::handle marker) {
        found = py::contains(line, marker);
        return !found;
    });
    return found;
}

Py_ssize_t occurrences(py::handle line, py::handle name_count, py::handle text) {
    py::object n = py::method(line, name_count, {text});
    const Py_ssize_t value = PyLong_AsSsize_t(n.ptr());
    if (value == -1 && PyErr_Occurred()) throw py::error{};
    return value;
}

// Only the counted texts matter, matched exactly wherever they stand: a marker
// restarts the count, and a block that never closes runs to the end.
void remove_blocks(PyObject* module, py::handle file_path, py::handle start_markers, const char* opening,
                   const char* closing) {
    py::object lines = read_lines(module, file_path);
    const Py_ssize_t count = py::length(lines);
    py::object new_lines = py::list();
    py::object opening_text = py::str(opening);
    py::object closing_text = py::str(closing);
    py::object name_count = py::interned("count");
    bool in_block = false;
    Py_ssize_t balance = 0;
    for (Py_ssize_t i = 0; i < count; ++i) {
        py::handle line = PyList_GET_ITEM(lines.ptr(), i);  // held by our own list
        if (holds_any(line, start_markers)) {
            in_block = true;
            balance = 0;
        }
        if (in_block) {
            balance += occurrences(line, name_count, opening_text);
            balance -= occurrences(line, name_count, closing_text);
            if (balance <= 0) in_block = false;
            continue;
        }
        py::append(new_lines, line);
    }
    write_pieces(module, file_path, new_lines);
}

}  // namespace

PY_FUNCTION(Add_strategy_Sorvane, delete_blocks_from_html_file, "installer/removal.cpp", "file_path", "start_markers");
py::object delete_blocks_from_html_file(PyObject* module,
                                        const py::named_arguments<info_delete_blocks_from_html_file>& args) {
    remove_blocks(module, args.get<"file_path">(), args.get<"start_markers">(), "<div", "</div>");
    return py::none();
}

PY_FUNCTION(Add_strategy_Sorvane, delete_blocks_from_js_file, "installer/removal.cpp", "file_path", "start_markers");
py::object delete_blocks_from_js_file(PyObject* module,
                                      const py::named_arguments<info_delete_blocks_from_js_file>& args) {
    remove_blocks(module, args.get<"file_path">(), args.get<"start_markers">(), "{", "}");
    return py::none();
}

}  // namespace installer

// Inserting a block after the first line that holds an anchor text.
#include "installer.hpp"
#include "page_file.hpp"

namespace installer {
namespace {

// How many of the lines after the anchor line are copied ahead of the block.
enum class variant { after_line, after_two_lines, after_three_lines };

// The lines after the anchor go ahead of the block and stay where they were
// too: the host's closing lines, copied, close what a block leaves open.
void insert(PyObject* module, py::handle file_path, py::handle code_to_add, py::handle target_line, variant v) {
    py::object lines = read_lines(module, file_path);
    const Py_ssize_t count = py::length(lines);
    py::object new_lines = py::list();
    py::object line_feed = py::str("\n");
    py::object name_endswith = py::interned("endswith");
    py::object name_rstrip = py::interned("rstrip");
    bool found = false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        py::handle line = PyList_GET_ITEM(lines.ptr(), i);  // held by our own list
        const bool match = py::contains(line, target_line) && !found;
        if (!match) {
            py::append(new_lines, line);
            continue;
        }
        if (v == variant::after_line) {
            // The block takes the place of the anchor line's line feed.
            if (py::truthy(py::method(line, name_endswith, {line_feed})))
                py::append(new_lines, py::method(line, name_rstrip, {line_feed}));
            else
                py::append(new_lines, line);
        } else {
            py::append(new_lines, line);
            // Only the first following line is checked: a page that ends one or
            // two lines after the anchor fails here, before anything is written.
            if (i + 1 < count) {
                const Py_ssize_t copied = v == variant::after_two_lines ? 1 : 3;
                for (Py_ssize_t k = 1; k <= copied; ++k)
                    py::append(new_lines, py::steal(PySequence_GetItem(lines.ptr(), i + k)));
            }
        }
        py::append(new_lines, code_to_add);
        found = true;
    }
    if (!found) {
        py::object anchor = py::steal(PyObject_Format(target_line.ptr(), nullptr));
        py::print_line(module, py::steal(PyUnicode_FromFormat("Target line '%U' not found in file. Code not added.",
                                                              anchor.ptr())));
        return;
    }
    write_pieces(module, file_path, new_lines);
}

// Ordinary errors end the call with a printed line; an exit request or a
// keyboard interrupt still reaches the caller.
template <const auto& Info>
py::object insert_reporting(PyObject* module, const py::named_arguments<Info>& args, variant v) {
    const py::handle file_path = args.template get<"file_path">(), code_to_add = args.template get<"code_to_add">(),
                     target_line = args.template get<"target_line">();
    if (!py::failed([&] { insert(module, file_path, code_to_add, target_line, v); })) return py::none();
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error{};
    py::raised_exception caught;
    caught.while_handling([&] {
        py::print_line(module, py::steal(PyUnicode_FromFormat("An error occurred: %S", caught.value().ptr())));
    });
    return py::none();
}

}  // namespace

PY_FUNCTION(Add_strategy_Sorvane, add_code_after_line, "installer/insertion.cpp", "file_path", "code_to_add",
            "target_line");
py::object add_code_after_line(PyObject* module, const py::named_arguments<info_add_code_after_line>& args) {
    return insert_reporting(module, args, variant::after_line);
}

PY_FUNCTION(Add_strategy_Sorvane, add_code_after_two_lines, "installer/insertion.cpp", "file_path", "code_to_add",
            "target_line");
py::object add_code_after_two_lines(PyObject* module, const py::named_arguments<info_add_code_after_two_lines>& args) {
    return insert_reporting(module, args, variant::after_two_lines);
}

PY_FUNCTION(Add_strategy_Sorvane, add_code_after_three_lines, "installer/insertion.cpp", "file_path", "code_to_add",
            "target_line");
py::object add_code_after_three_lines(PyObject* module,
                                      const py::named_arguments<info_add_code_after_three_lines>& args) {
    return insert_reporting(module, args, variant::after_three_lines);
}

}  // namespace installer

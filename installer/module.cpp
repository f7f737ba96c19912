// The Add_strategy_Sorvane module: importing it installs the strategy into the
// host's page files. The install runs in the exec slot (multi-phase
// initialisation), where the module already knows its own file.
#include <new>

#include "blocks.hpp"
#include "installer.hpp"

namespace installer {
namespace {

PyMethodDef methods[] = {
    py::def<info_add_code_after_line, add_code_after_line>(),
    py::def<info_add_code_after_two_lines, add_code_after_two_lines>(),
    py::def<info_add_code_after_three_lines, add_code_after_three_lines>(),
    py::def<info_delete_blocks_from_html_file, delete_blocks_from_html_file>(),
    py::def<info_delete_blocks_from_js_file, delete_blocks_from_js_file>(),
    {nullptr, nullptr, 0, nullptr},
};

void bind(PyObject* module, const char* name, py::handle value) {
    py::check(PyModule_AddObjectRef(module, name, value.ptr()));
}

// A frozen host unpacks its files into sys._MEIPASS; otherwise the pages sit
// beside this module. Only a missing attribute means "not frozen".
py::object page_folder(PyObject* module) {
    py::object sys = global(module, "sys");
    PyObject* unpacked = PyObject_GetAttrString(sys.ptr(), "_MEIPASS");
    if (unpacked) return py::steal(unpacked);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error{};
    PyErr_Clear();

    py::object os_path = py::attr(global(module, "os"), "path");
    py::object own_file = global(module, "__file__");
    return py::call(py::attr(os_path, "dirname"), {py::call(py::attr(os_path, "abspath"), {own_file})});
}

// The four edits, in this order: each reads its file afresh, so the second
// sees the first and the fourth the third.
void install(PyObject* module) {
    struct edit {
        const char* function;
        const char* file;
        const char* block;
        const char* anchor;
    };
    constexpr edit edits[] = {
        {"add_code_after_line", "file_path_html", "code1", blocks::anchor_option},
        {"add_code_after_two_lines", "file_path_html", "code2", blocks::anchor_input},
        {"add_code_after_line", "file_path_js", "code3", blocks::anchor_call},
        {"add_code_after_three_lines", "file_path_js", "code4", blocks::anchor_clear},
    };
    for (const edit& e : edits)
        py::call(global(module, e.function), {global(module, e.file), global(module, e.block), py::str(e.anchor)});
}

int exec_module(PyObject* module) noexcept {
    return py::status([&] {
        py::require_main_interpreter("Add_strategy_Sorvane");
        py::create_state<module_state>(module);
        py::object os = import(module, "os");
        bind(module, "os", os);
        bind(module, "sys", import(module, "sys"));
        py::check(PyModule_AddFunctions(module, methods));
        bind(module, "code1", py::str(blocks::strategy_option));
        bind(module, "code2", py::str(blocks::settings_fields));
        bind(module, "code3", py::str(blocks::toggle_call));
        bind(module, "code4", py::str(blocks::toggle_function));

        py::object base_path = page_folder(module);
        bind(module, "base_path", base_path);
        py::object join = py::attr(py::attr(os, "path"), "join");
        bind(module, "file_path_html", py::call(join, {base_path, py::str("index.html")}));
        bind(module, "file_path_js", py::call(join, {base_path, py::str("scripts.js")}));

        install(module);
    });
}

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "Add_strategy_Sorvane",
    nullptr,
    sizeof(module_state),
    nullptr,  // functions are bound after os and sys, in the module's own order
    py::main_interpreter_slots<exec_module>,
    py::traverse_builtins,
    py::clear_builtins,
    py::destroy_state<module_state>,
};

}  // namespace
}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Sorvane() {
    return PyModuleDef_Init(&installer::definition);
}

// Reading and writing a page file whole, in the interpreter's text mode: its
// default encoding with strict errors, universal newlines on reading, the
// platform's line separator on writing.
#pragma once

#include <new>

#include "installer.hpp"

namespace installer {

// The file's lines, each keeping its line feed, as readlines() gives them.
inline py::object read_lines(PyObject* module, py::handle file_path) {
    py::object file = py::call(global(module, "open"), {file_path, py::str("r")});
    return py::with(file, [](py::handle opened) {
        py::object lines = py::method(opened, py::interned("readlines"), {});
        return py::steal(PySequence_List(lines.ptr()));
    });
}

namespace detail {

// Runs `cleanup` while the pending exception (or allocation failure) waits,
// then lets it go on. An OSError of the cleanup itself is dropped: the first
// error is the one worth reporting.
template <typename Body, typename Cleanup>
void on_failure(Body&& body, Cleanup&& cleanup) {
    try {
        body();
        return;
    } catch (const py::error&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    py::raised_exception pending;
    try {
        pending.while_handling(cleanup);
    } catch (const py::error&) {
        if (!PyErr_ExceptionMatches(PyExc_OSError)) throw;
        PyErr_Clear();
    }
    pending.rethrow();
}

}  // namespace detail

// Replaces the file's content by the pieces, concatenated. A write in place
// would empty the page before the new text is known to fit (full disk, a
// character the encoding lacks), so the text goes to a temporary file in the
// same folder first and replaces the page only once it is complete. On any
// failure the page keeps its old bytes and the temporary file is removed.
inline void write_pieces(PyObject* module, py::handle file_path, py::handle pieces) {
    py::object open = global(module, "open");
    py::object os = import(module, "os");
    py::object os_path = py::attr(os, "path");

    // A page that could not be written in place is refused as before, with the
    // same error; appending nothing leaves it as it is.
    py::object probe = py::call(open, {file_path, py::str("a")});
    py::with(probe, [](py::handle) { return py::none(); });

    // The real file, so that a symbolic link to the page stays a link.
    py::object target = py::call(py::attr(os, "fsdecode"), {py::call(py::attr(os_path, "realpath"), {file_path})});
    py::object folder = py::call(py::attr(os_path, "dirname"), {target});
    py::object name = py::call(py::attr(os_path, "basename"), {target});
    py::object prefix = py::steal(PyUnicode_FromFormat(".%U.", name.ptr()));
    py::object made = py::call(py::attr(import(module, "tempfile"), "mkstemp"), {py::str(".tmp"), prefix, folder});
    py::object descriptor = py::steal(PySequence_GetItem(made.ptr(), 0));
    py::object temp = py::steal(PySequence_GetItem(made.ptr(), 1));

    detail::on_failure(
        [&] {
            py::object file;
            detail::on_failure(
                [&] {
                    file = py::call(open, {descriptor, py::str("w")});
                },
                [&] { py::call(py::attr(os, "close"), {descriptor}); });
            py::with(file, [&](py::handle opened) {
                py::object write = py::attr(opened, "write");
                const Py_ssize_t count = py::length(pieces);
                for (Py_ssize_t i = 0; i < count; ++i) {
                    py::object piece = py::steal(PySequence_GetItem(pieces.ptr(), i));
                    py::call(write, {piece});
                }
                return py::none();
            });
            // The temporary file was made private; the page keeps its own permissions.
            py::call(py::attr(import(module, "shutil"), "copymode"), {target, temp});
            py::call(py::attr(os, "replace"), {temp, target});
        },
        [&] { py::call(py::attr(os, "remove"), {temp}); });
}

}  // namespace installer

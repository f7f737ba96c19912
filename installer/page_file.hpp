// Reading and writing a page file whole, in the interpreter's text mode: its
// default encoding with strict errors, universal newlines on reading, the
// platform's line separator on writing.
#pragma once

#include <algorithm>
#include <optional>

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
    if (!py::failed(body)) return;
    py::raised_exception pending;
    try {
        pending.while_handling(cleanup);
    } catch (const py::error&) {
        if (!PyErr_ExceptionMatches(PyExc_OSError)) throw;
        PyErr_Clear();
    }
    pending.rethrow();
}

// The bytes open(path, "w") would write for the pieces: the same text wrapper
// with the same defaults, over memory, so that a character the encoding lacks
// is refused before the page is touched.
inline py::object encode(PyObject* module, py::handle pieces) {
    py::object io = import(module, "io");
    py::object buffer = py::call(py::attr(io, "BytesIO"), {});
    py::object text = py::call(py::attr(io, "TextIOWrapper"), {buffer});
    return py::with(text, [&](py::handle wrapper) {
        py::object write = py::attr(wrapper, "write");
        const Py_ssize_t count = py::length(pieces);
        for (Py_ssize_t i = 0; i < count; ++i) {
            py::object piece = py::steal(PySequence_GetItem(pieces.ptr(), i));
            py::call(write, {piece});
        }
        py::method(wrapper, py::interned("flush"), {});
        return py::method(buffer, py::interned("getvalue"), {});
    });
}

// Writes view[begin:end] at `begin`. A raw write may take only part of what
// it is given, and one that raises has taken nothing; `reached` follows what
// the file has taken, so that a failure knows which bytes changed.
inline void write_range(py::handle page, py::handle view, Py_ssize_t begin, Py_ssize_t end, Py_ssize_t& reached) {
    reached = begin;
    py::method(page, py::interned("seek"), {py::integer(begin)});
    py::object name_write = py::interned("write");
    while (reached < end) {
        py::object part = py::steal(PySequence_GetSlice(view.ptr(), reached, end));
        py::object taken = py::method(page, name_write, {part});
        const Py_ssize_t count = taken.is(Py_None) ? 0 : PyLong_AsSsize_t(taken.ptr());
        if (count == -1 && PyErr_Occurred()) throw py::error{};
        if (count <= 0 || count > end - reached)
            py::raise(PyExc_OSError, "write() took %R of %zd bytes", taken.ptr(), end - reached);
        reached += count;
    }
}

// Cuts or extends the file to `size` and makes the file system take what was
// written: a network share may report a full disk only then.
inline void truncate_and_fsync(py::handle os, py::handle page, Py_ssize_t size) {
    py::method(page, py::interned("truncate"), {py::integer(size)});
    py::call(py::attr(os, "fsync"), {page});
}

// The old bytes over what changed, and the old length.
inline void put_back(py::handle os, py::handle page, py::handle old, Py_ssize_t changed) {
    py::object view = py::steal(PyMemoryView_FromObject(old.ptr()));
    Py_ssize_t reached = 0;
    write_range(page, view, 0, changed, reached);
    truncate_and_fsync(os, page, py::length(old));
}

// A copy of the old bytes in the temporary folder, outside the page's own; its path.
inline py::object keep_copy(PyObject* module, py::handle file_path, py::handle old) {
    py::object os = import(module, "os");
    py::object prefix = py::str("page.");
    if (PyUnicode_Check(file_path.ptr())) {
        py::object name = py::call(py::attr(py::attr(os, "path"), "basename"), {file_path});
        prefix = py::steal(PyUnicode_FromFormat("%U.", name.ptr()));
    }
    py::object made = py::call(py::attr(import(module, "tempfile"), "mkstemp"), {py::str(".old"), prefix});
    py::object descriptor = py::steal(PySequence_GetItem(made.ptr(), 0));
    py::object path = py::steal(PySequence_GetItem(made.ptr(), 1));
    on_failure(
        [&] {
            py::object file;
            on_failure(
                [&] {
                    file = py::call(global(module, "open"), {descriptor, py::str("wb")});
                },
                [&] { py::call(py::attr(os, "close"), {descriptor}); });
            py::with(file, [&](py::handle copy) { return py::method(copy, py::interned("write"), {old}); });
        },
        [&] { py::call(py::attr(os, "remove"), {path}); });
    return path;
}

inline bool ordinary(const py::raised_exception& e) {
    return PyErr_GivenExceptionMatches(e.value().ptr(), PyExc_Exception) != 0;
}

// As a traceback's last line shows the error: its type, then its text if any.
inline py::object describe(const py::raised_exception& e) {
    py::object text = py::steal(PyObject_Str(e.value().ptr()));
    const char* type = Py_TYPE(e.value().ptr())->tp_name;
    if (PyUnicode_GetLength(text.ptr()) == 0) return py::str(type);
    return py::steal(PyUnicode_FromFormat("%s: %U", type, text.ptr()));
}

// The page could not be put back after a failed write: its old bytes go to a
// copy, and the error says where. Two ordinary errors become one OSError whose
// text starts with the first's; an interrupt or exit request goes on as it is,
// with the account as a note.
[[noreturn]] inline void report_lost_page(PyObject* module, py::handle file_path, py::handle old,
                                          py::raised_exception& first, py::raised_exception& second) {
    if (!second.value().is(first.value()))
        PyException_SetContext(second.value().ptr(), py::borrow(first.value()).release());
    py::object copy;
    std::optional<py::raised_exception> no_copy;
    if (py::failed([&] { copy = keep_copy(module, file_path, old); })) no_copy.emplace();
    py::object account =
        copy ? py::steal(PyUnicode_FromFormat("putting the old page back failed too (%U); a copy of it is in %R",
                                              describe(second).ptr(), copy.ptr()))
             : py::steal(PyUnicode_FromFormat(
                   "putting the old page back failed too (%U), and no copy of it could be kept (%U)",
                   describe(second).ptr(), describe(*no_copy).ptr()));
    py::raised_exception& interrupt = ordinary(first) ? second : first;
    if (!ordinary(interrupt)) {
        py::object note = py::steal(PyUnicode_FromFormat("%U; %U", describe(first).ptr(), account.ptr()));
        py::method(interrupt.value(), py::interned("add_note"), {note});
        interrupt.rethrow();
    }
    py::object message = py::steal(PyUnicode_FromFormat("%S; %U", first.value().ptr(), account.ptr()));
    second.while_handling([&] { PyErr_SetObject(PyExc_OSError, message.ptr()); });
    throw py::error{};
}

// The new bytes over the old ones, in the same file. When the page grows, the
// part beyond its old end goes first: a full disk or a size limit stops it
// before any old byte has changed. The rest then overwrites bytes the file
// already holds, and a shrinking page is cut last. Whatever fails, the old
// bytes go back over what changed.
inline void overwrite(PyObject* module, py::handle file_path, py::handle page, py::handle data) {
    py::object os = import(module, "os");
    py::object old = py::method(page, py::interned("read"), {});
    const Py_ssize_t old_size = py::length(old);
    const Py_ssize_t new_size = py::length(data);
    py::object view = py::steal(PyMemoryView_FromObject(data.ptr()));
    Py_ssize_t changed = 0;  // the old bytes before this offset may be gone
    const bool broke = py::failed([&] {
        Py_ssize_t tail = 0;
        if (new_size > old_size) write_range(page, view, old_size, new_size, tail);
        write_range(page, view, 0, std::min(old_size, new_size), changed);
        if (new_size < old_size) changed = old_size;
        truncate_and_fsync(os, page, new_size);
    });
    if (!broke) return;
    py::raised_exception first;
    if (py::failed([&] { put_back(os, page, old, changed); })) {
        py::raised_exception second;
        report_lost_page(module, file_path, old, first, second);
    }
    first.rethrow();
}

}  // namespace detail

// Replaces the file's content by the pieces, concatenated, keeping the file
// itself: its owner, mode and other links stay, and a folder that is not
// writable does not matter. The text is encoded whole before the page is
// touched, and a write that fails part of the way puts the old bytes back.
inline void write_pieces(PyObject* module, py::handle file_path, py::handle pieces) {
    // Refused where open(path, "w") is refused, with the same error, but the
    // page is not emptied.
    py::object page = py::call(global(module, "open"), {file_path, py::str("r+b"), py::integer(0)});
    py::with(page, [&](py::handle opened) {
        py::object data = detail::encode(module, pieces);
        detail::overwrite(module, file_path, opened, data);
        return py::none();
    });
}

}  // namespace installer

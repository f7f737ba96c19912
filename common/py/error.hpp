// Exceptions across the C++ code: raising a new one, checking a C-API status,
// and holding the one being raised while cleanup code runs.
//
// One way to signal an exception the interpreter already holds:
// `throw py::error{}`. Module functions let it travel up to their boundary
// (py::guarded, function.hpp), so their bodies read straight through like the
// Python they mirror.
#pragma once

#include <new>

#include "ref.hpp"

namespace py {

// Raise a new exception of `type` with a formatted message.
template <typename... Args>
[[noreturn]] void raise(PyObject* type, const char* format, Args... args) {
    PyErr_Format(type, format, args...);
    throw error{};
}

// Status codes of the C API: -1 means an exception is set.
inline int check(int status) {
    if (status < 0) throw error{};
    return status;
}

// Runs `body`; true when it threw, with the exception left in the interpreter
// (an allocation failure becomes a MemoryError there).
template <typename Body>
bool failed(Body&& body) {
    try {
        body();
        return false;
    } catch (const error&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return true;
}

// The exception being raised, taken out of the interpreter while cleanup code
// runs (which may call into Python), and raised again by rethrow().
class raised_exception {
public:
    raised_exception() : value_(steal_or_empty(PyErr_GetRaisedException())) {}
    handle value() const { return value_; }
    handle type() const { return reinterpret_cast<PyObject*>(Py_TYPE(value_.ptr())); }
    object traceback() const {
        PyObject* tb = PyException_GetTraceback(value_.ptr());
        return tb ? steal(tb) : borrow(Py_None);
    }
    [[noreturn]] void rethrow() {
        PyErr_SetRaisedException(value_.release());
        throw error{};
    }
    // Runs `cleanup` as an `except` block runs: with this exception as the one
    // being handled, so that an exception raised there gets it as its context
    // exactly as the interpreter chains them (never an exception as its own).
    template <typename Cleanup>
    decltype(auto) while_handling(Cleanup&& cleanup) {
        handled_scope scope(value_);
        return cleanup();
    }

private:
    class handled_scope {
    public:
        explicit handled_scope(handle exception) : previous_(steal_or_empty(PyErr_GetHandledException())) {
            PyErr_SetHandledException(exception.ptr());
        }
        ~handled_scope() { PyErr_SetHandledException(previous_.ptr()); }
        handled_scope(const handled_scope&) = delete;
        handled_scope& operator=(const handled_scope&) = delete;

    private:
        object previous_;
    };

    object value_;
};

}  // namespace py

// What a run looks up by name, kept while the namespaces it came from stay
// unchanged (a dictionary watcher tells), so that a run pays no lookup per
// spin and still honours every replacement from the next spin on. The cache
// knows itself whether what it holds is current.
#pragma once

#include <cstdint>

#include "../module.hpp"

namespace sorvane::analysis {

class name_cache {
public:
    explicit name_cache(PyObject* module) : module_(module) {}

    // Whether every name a run depends on (calls.hpp) still holds the module's
    // own function or the interpreter's own `round` and `len`, so that the run
    // may do their work inline.
    bool inline_ok() {
        if (namespace_generation() != checked_) check();
        return inline_ok_;
    }

    // The current `Sorvane_Simulator`, and whether it is the module's own.
    py::handle simulator(bool& own) {
        if (namespace_generation() != simulator_generation_) look_up_simulator();
        own = simulator_own_;
        return simulator_;
    }

    // Counts a spin; every few thousand, lets a pending signal (Ctrl-C) raise,
    // which the interpreter would only do itself in Python code. True when it
    // ran the signal handlers (which may change names).
    bool count_spin() {
        if (--until_signal_check_ != 0) return false;
        check_signals();
        return true;
    }

    // Percentages.spin_wheel(), looked up afresh.
    py::object spin_looked_up();

    PyObject* module() const { return module_; }

private:
    friend class spin_draw;

    // Whether nothing the spin source came from can have changed since it was
    // cached. Assigning `__class__` of the spin source's module changes no
    // dictionary, hence the test of its type.
    bool current() const { return namespace_generation() == cached_ && Py_TYPE(percentages_.ptr()) == &PyModule_Type; }
    // The current `Percentages.spin_wheel`.
    py::handle spin_source() { return current() ? spin_ : look_up_spin_source(); }
    // Calls it. `cached`: current() held since the last call, so the cached
    // spin source is the current one. A callable without vectorcall is called
    // through tp_call with the empty tuple, which is what vectorcall builds.
    py::object spin(bool cached) {
        PyObject* source = cached ? spin_.ptr() : spin_source().ptr();
        if (cached && !spin_vectorcall_) return py::steal(PyObject_Call(source, empty_.ptr(), nullptr));
        return py::steal(PyObject_Vectorcall(source, nullptr, 0, nullptr));
    }
    // After a spin that may have changed names (not current()): lets the spin
    // source go and tells whether the run may still work inline.
    bool after_change();

    void check();
    py::handle look_up_spin_source();
    void look_up_simulator();
    void check_signals();

    static constexpr std::uint64_t stale = ~std::uint64_t{0};
    static constexpr int spins_per_signal_check = 4096;

    // What every spin and every run reads first, together.
    std::uint64_t cached_ = stale, checked_ = stale, simulator_generation_ = stale;
    py::object spin_, percentages_;
    int until_signal_check_ = spins_per_signal_check;
    bool spin_vectorcall_ = false, inline_ok_ = false, simulator_own_ = false;
    py::object empty_ = py::tuple({});
    py::object simulator_;
    PyObject* module_;
};

// The spins of one fast run, from the cache's spin source while it is
// current. Whether it is, is learnt when the run starts and again after every
// spin: only a spin, or a signal handler, runs code that can change names.
class spin_draw {
public:
    explicit spin_draw(name_cache& cache) : cache_(cache), current_(cache.current()) {}

    // result = Percentages.spin_wheel()
    py::object next() {
        if (cache_.count_spin()) current_ = cache_.current();
        py::object result = cache_.spin(current_);
        current_ = cache_.current();
        return result;
    }

    // After a spin: whether the run may go on doing its helpers' work inline.
    bool inline_ok() { return current_ || cache_.after_change(); }

private:
    name_cache& cache_;
    bool current_;
};

}  // namespace sorvane::analysis

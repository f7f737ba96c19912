// The virtual clock's two calls from the strategy (Clock.time and Clock.sleep)
// as C-level functions, which a Clock of the plain kind binds to itself: a
// session sleeps several times a round.
#include "clock.hpp"

namespace rounds {
namespace {

#define CLOCK_FILE "rounds/clock.cpp"

py::handle now_name(PyObject* module) {
    return static_cast<module_state*>(PyModule_GetState(module))->now_name;
}

PY_FUNCTION(_sorvane_rounds, clock_time, CLOCK_FILE, "clock");
py::object clock_time(PyObject* module, const py::named_arguments<info_clock_time>& args) {
    return py::attr(args.get<"clock">(), now_name(module));
}

// clock.now += seconds, after the check Clock.sleep makes.
PY_FUNCTION(_sorvane_rounds, clock_sleep, CLOCK_FILE, "clock", "seconds");
py::object clock_sleep(PyObject* module, const py::named_arguments<info_clock_sleep>& args) {
    py::handle clock = args.get<"clock">(), seconds = args.get<"seconds">();
    double length = 0;
    const bool negative = py::detail::plain_double(seconds.ptr(), length)
                              ? length < 0
                              : py::compare_via_interpreter(seconds, py::integer(0), Py_LT);
    if (negative) py::raise(PyExc_ValueError, "sleep length must be non-negative");
    py::object moment = py::add(py::attr(clock, now_name(module)), seconds);
    py::check(PyObject_SetAttr(clock.ptr(), now_name(module).ptr(), moment.ptr()));
    return py::none();
}

#undef CLOCK_FILE

PyMethodDef methods[] = {
    py::def<info_clock_time, clock_time>(),
    py::def<info_clock_sleep, clock_sleep>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void add_clock_calls(PyObject* module) {
    py::check(PyModule_AddFunctions(module, methods));
}

}  // namespace rounds

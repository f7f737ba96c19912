// Python's `for item in iterable:` with the layer owning each item's reference.
#pragma once

#include <type_traits>

#include "ref.hpp"

namespace py {

namespace detail {
// next(iterator), or an empty object when it is exhausted; an error of next() throws.
inline object next(handle iterator) {
    PyObject* item = PyIter_Next(iterator.ptr());
    if (!item && PyErr_Occurred()) throw error{};
    return steal_or_empty(item);
}
}  // namespace detail

// for item in iterable: body(item)
// `body` borrows each item for the duration of its call. A body returning bool
// stops the loop with `false`, as `break` does. A non-iterable fails with the
// interpreter's own message.
template <typename Body>
void iterate(handle iterable, Body&& body) {
    object iterator = steal(PyObject_GetIter(iterable.ptr()));
    while (object item = detail::next(iterator)) {
        if constexpr (std::is_same_v<std::invoke_result_t<Body&, handle>, bool>) {
            if (!body(handle(item))) return;
        } else {
            body(handle(item));
        }
    }
}

}  // namespace py

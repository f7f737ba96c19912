// The Add_strategy_Sorvane module (the page installer).
#include "py.hpp"

namespace {

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "Add_strategy_Sorvane", nullptr, 0, nullptr,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_Add_strategy_Sorvane() { return PyModuleDef_Init(&definition); }

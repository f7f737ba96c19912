// The simulated table's core as the interpreter holds it: the round cycle and
// wheel in C++, with the Python objects its answers and records are made of.
// The host calls the strategy makes most are module functions taking the core
// first (host_calls.cpp); the Python Table binds them to its core.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "py.hpp"
#include "round_cycle.hpp"
#include "wheel.hpp"

namespace rounds {

// What a planner was asked: (name, amount) or (name, count, amount), in round `round`.
struct planner_request {
    std::int64_t round;
    py::object name, count, amount;  // count: empty for find_best_combination
};

struct table_core {
    static constexpr const char* capsule_name = "sorvane_tools.table.core";
    explicit table_core(round_cycle rounds) : cycle(rounds) {}

    round_cycle cycle;
    wheel_words wheel;
    std::vector<int> scripted;  // the numbers given before the seeded draws, the next one last
    py::object random;          // the table's random.Random
    py::object clock;
    bool plain_clock = false;  // its type moves the time as Clock does
    py::object casino, name, currency;
    // The chip set (chips.ChipSet): its values, its planners and the answers it keeps.
    py::object chip_values, cents_of, combination, placement;
    py::object chip_cents, combinations, placements;
    py::object doubles;  // the placement mode
    bool raise_shortfall = false;
    py::object chip_counts, dict_new;       // ChipCounts, and dict.__new__ that makes one
    // Every planner call, in order, from the requests_forgotten-th on; none unless the rounds are kept.
    std::vector<planner_request> requests;
    std::size_t requests_forgotten = 0;
    py::object shortfalls;                  // every ChipCounts that fell short of its amount
    py::object selected_chip;
    std::optional<std::int64_t> selected_cents;
    py::object refused;       // the table's list of Refusals
    py::object refusal_type;  // Refusal(round, time, action, spot, chip, reason)
    py::object history;       // the Spins built so far, whose `read` result_check keeps
    double false_closes = 0;
    py::object false_close_rounds;  // a frozenset of round numbers, or None for every round
    bool record_calls = false;
    py::object calls;
    py::object now_name, wait_until_name, advance_to_name, randbytes_name, read_name;
    py::object amount_name, placed_name, shortfall_name, find_name, optimize_name;
};

table_core& core_of(py::handle capsule);

// The clock's time, as a float and as the object the clock holds.
double now(table_core& core);
// Plays every round whose spin has ended by now.
void catch_up(table_core& core);
// A host call naming the casino and the table first: recorded when asked, its
// names checked, and the rounds that have ended by now played; gives the time.
double host_call(table_core& core, const char* name, std::initializer_list<py::handle> args);
// The same for a call given as a tuple of arguments and a dict of keywords.
double host_call(table_core& core, py::handle name, py::handle args, py::handle kwargs);
// A host call that names no table.
double plain_call(table_core& core, const char* name, std::initializer_list<py::handle> args);
double plain_call(table_core& core, py::handle name, py::handle args);
void check_currency(table_core& core, py::handle currency);

}  // namespace rounds

#include "fast_run.hpp"

#include <bit>
#include <cstdint>

#include "calls.hpp"
#include "literal_run.hpp"

namespace sorvane::analysis {
namespace {

// The fast run checks that the functions it does inline are still the
// module's own and that `round` and `len` are the interpreter's, and follows
// the spin source itself; any other name a run comes to depend on needs a
// check here.
static_assert(calls::run.globals == calls::of({}, {name::round, name::len, name::Percentages}).globals);
static_assert(simulator_rules.after_win_below_peak == step_below_peak::raised);

// The interpreter keeps its small ints in one array: when 0 to 36 lie in it
// evenly, a power of two apart, a spin result's address alone tells its
// number. Worked out once for the process, as the array is.
constexpr std::size_t not_an_int = ~std::size_t{0};

struct small_ints {
    std::uintptr_t zero = 0, span = 0;  // address of 0, and bytes from 0 to 37
    int shift = 0;

    small_ints() {
        const py::object zero_int = py::integer(0), one = py::integer(1);
        zero = reinterpret_cast<std::uintptr_t>(zero_int.ptr());
        const std::uintptr_t stride = reinterpret_cast<std::uintptr_t>(one.ptr()) - zero;
        if (!std::has_single_bit(stride)) return;
        for (int n = 2; n <= wheel::highest_number; ++n)
            if (reinterpret_cast<std::uintptr_t>(py::integer(n).ptr()) !=
                zero + static_cast<std::uintptr_t>(n) * stride)
                return;
        shift = std::countr_zero(stride);
        span = stride * (wheel::highest_number + 1);
    }

    // The number of a spin result that is an exact int: 0 to 36, or no_number
    // for any other int; not_an_int for a result of any other type.
    std::size_t number_of(py::handle result) const {
        const std::size_t offset = reinterpret_cast<std::uintptr_t>(result.ptr()) - zero;
        if (offset < span) [[likely]]
            return offset >> shift;
        if (!PyLong_CheckExact(result.ptr())) return not_an_int;
        auto* r = reinterpret_cast<PyLongObject*>(result.ptr());
        if (!PyUnstable_Long_IsCompact(r)) return no_number;
        const auto v = static_cast<std::size_t>(PyUnstable_Long_CompactValue(r));
        return v <= wheel::highest_number ? v : no_number;  // negative values wrap beyond it
    }
};

const small_ints& wheel_ints() {
    static const small_ints ints;
    return ints;
}

// balance + win, in cents. A zero pays on the chips on zero, one fewer per
// number than the others; only -0.0 + -0.0 keeps the sign of a zero float.
void add_win(std::int64_t& balance, bool& negative_zero, const step_cents& now, std::size_t number) {
    const std::int64_t before = balance;
    const bool on_zero = number == wheel::zero;
    balance += on_zero ? now.win_on_zero : now.win;
    if (balance == 0) [[unlikely]]
        negative_zero =
            before == 0 && negative_zero && (on_zero ? now.win_on_zero_negative_zero : now.win_negative_zero);
}

// balance - bet_amount, in cents; only -0.0 - +0.0 keeps the sign of a zero float.
void take_stake(std::int64_t& balance, bool& negative_zero, const step_cents& now) {
    const std::int64_t staked = balance;
    balance -= now.stake;
    if (balance == 0) [[unlikely]]
        negative_zero = staked == 0 && negative_zero && !now.stake_negative_zero;
}

// The bet's labels in the order they joined, four bits each from the lowest.
struct labels_bet {
    std::uint32_t order;
    int count;
    unsigned in_groups;  // the same labels as a bit mask
};

// Every label at hits_to_bet that is not bet joins the bet, in label order;
// more than most_labels_bet empty it and raise the step. Joins come often in a
// long run, in no order a predictor could follow: looked up and selected
// rather than branched on.
void join_labels(labels_bet& bet, std::int64_t& step, unsigned at_hits) {
    const joining_labels& joins = joining[at_hits & ~bet.in_groups];
    bet.order |= joins.order << (4 * bet.count);
    bet.count += joins.count;
    bet.in_groups |= at_hits;
    const bool emptied = bet.count > wheel::most_labels_bet;
    bet.order = emptied ? 0 : bet.order;
    bet.count = emptied ? 0 : bet.count;
    bet.in_groups = emptied ? 0 : bet.in_groups;
    step = emptied ? step_after_emptying(step) : step;
}

}  // namespace

// The same spins, the same decisions and the same answer as the literal run,
// for plain arguments while every helper is the module's own. It mirrors this
// Python, M being "Sorvane Martingale":
//
//   while balance >= (initial_balance - max_loss) + bet_amount and balance < initial_balance + goal:
//       balance = round(balance - bet_amount, 2)
//       result = Percentages.spin_wheel()
//       if result in winning_numbers(groups):
//           balance = round(balance + round(base_unit * profit_on_step(result, groups, step, prog=M), 2), 2)
//           if balance >= initial_balance_1:
//               initial_balance_1 = balance
//               step = 1
//           else:
//               step = step + 1
//       else:
//           LOR, LEB, LOB, LER, HOR, HEB, HOB, HER = increment_groups(result, LOR, ..., HER)
//           for name, value in zip(labels, (LOR, LEB, LOB, LER, HOR, HEB, HOB, HER)):
//               if value == 2 and name not in groups:
//                   groups.append(name)
//           if len(groups) > 3:
//               groups = []
//               step = step + 1
//       bet_amount = round(bet_amount_per_step(step, groups, prog=M) * base_unit, 2)
//   return "yes" if balance >= initial_balance + goal else "no"
//
// The plan has made the first loop test and the first stake, the same in
// every run; the loop starts at the spin. Anything it cannot follow in cents
// hands the run over to the literal run, which goes on from there.
bool fast_run(name_cache& cache, const run_arguments& args, run_plan& p) {
    std::int64_t balance = p.first_balance, peak = p.initial_cents, step = 1;
    bool balance_negative_zero = p.first_negative_zero;
    labels_bet bet{opening_label, 1, 1u << opening_label};
    unsigned at_hits = 0;  // labels whose counter stands at exactly hits_to_bet
    std::array<std::int64_t, group_count + 1> counters{};
    std::uint64_t covered = group_sets[bet.in_groups].covered;
    int kind = group_sets[bet.in_groups].kind;
    const step_cents* now = p.first_step;
    const small_ints& ints = wheel_ints();
    spin_draw spins(cache);
    resume from = resume::settle;
    py::object unsettled;  // the spin the literal run settles
    for (;;) {
        // result = Percentages.spin_wheel()
        py::object result = spins.next();
        const std::size_t number = ints.number_of(result);
        if (!spins.inline_ok() || number == not_an_int) [[unlikely]] {
            unsettled = std::move(result);
            break;
        }
        if (covered >> number & 1) {
            // balance = round(balance + round(base_unit * profit_on_step(...), 2), 2)
            add_win(balance, balance_negative_zero, *now, number);
            // if balance >= initial_balance_1: ... else: step = step + 1
            if (balance >= peak) {
                peak = balance;
                constexpr std::int64_t first = step_at_peak<std::int64_t>();
                if (step != first) now = &p.at(kind, step = first);
            } else {
                now = &p.at(kind, step = step_after_win_below_peak(simulator_rules.after_win_below_peak, step));
            }
        } else {
            // LOR, LEB, LOB, LER, HOR, HEB, HOB, HER = increment_groups(result, LOR, ..., HER)
            const std::size_t slot = counter_of[number];
            const std::int64_t c = ++counters[slot];
            at_hits = ((at_hits & ~(1u << slot)) | static_cast<unsigned>(c == wheel::hits_to_bet) << slot) & 0xffu;
            // for name, value in ...: if value == 2 and name not in groups: groups.append(name)
            // if len(groups) > 3: ...
            // Only the counter just raised can newly stand at hits_to_bet (a bet
            // label's counter never moves, as its numbers win), but an emptied
            // bet takes back every label there.
            if ((c == wheel::hits_to_bet) | (bet.in_groups == 0)) [[unlikely]] {
                join_labels(bet, step, at_hits);
                covered = group_sets[bet.in_groups].covered;
                kind = group_sets[bet.in_groups].kind;
                // bet_amount = round(bet_amount_per_step(step, groups, prog=M) * base_unit, 2)
                now = &p.at(kind, step);
            }
        }
        // while balance >= (initial_balance - max_loss) + bet_amount and balance < initial_balance + goal:
        if (!(balance >= now->floor && balance < p.target_cents)) {
            // return "yes" if balance >= initial_balance + goal else "no"
            if (now->ok) return balance >= p.target_cents;
            from = resume::new_stake;  // a step beyond the cents arithmetic has the floor of no balance
            break;
        }
        // balance = round(balance - bet_amount, 2)
        take_stake(balance, balance_negative_zero, *now);
    }
    const run_state state{balance, peak, step, balance_negative_zero, bet.order, bet.count, counters};
    return continue_literal(cache, args, p, from, std::move(unsettled), state);
}

}  // namespace sorvane::analysis

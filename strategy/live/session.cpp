/*
 * Plays one roulette session from its arguments to its report. The entry point builds a session
 * and calls run, which turns away some casinos and tables, reads the settings, sets the opening
 * state, waits for the table, opens the graph if wanted, loops in play and hands the result to
 * report. The steps share the fields of session: read_settings must come before set_up, whose
 * first stake needs prog_, and bet_ carries balance, step and groups between entry decision, stake
 * and settlement. Host calls go through the module's namespace, so a rebound name takes effect at
 * the next call.
 */
#include "session.hpp"

#include "../settlement.hpp"
#include "../stakes.hpp"
#include "host.hpp"
#include "placement.hpp"
#include "report.hpp"

namespace sorvane::live {
namespace {

using wheel::group_count;

// What a session starts from: the parameters of Sorvane_Strategy, by name.
struct session_parameters {
    // Borrowed references: the caller's arguments must outlive the session built from them.
    py::handle casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr, version,
        live_stats;
};

class session {
public:
    session(PyObject* module, const session_parameters& p)
        : module_(module),
          st_(state(module)),
          casino_(p.casino),
          table_(p.table),
          currency_(p.currency),
          base_unit_(p.base_unit),
          initial_balance_(py::borrow(p.initial_balance)),
          goal_(py::borrow(p.goal)),
          max_loss_(py::borrow(p.max_loss)),
          number_(py::borrow(p.number)),
          to_addr_(p.to_addr),
          version_(p.version),
          live_stats_(p.live_stats) {}

    void run() {
        print_line(module_, name::loading);
        print_line(module_, name::done);
        if (py::compare_with_c_numbers(casino_, st_[name::Stake_us], Py_EQ)) refuse(name::live88_refusal);
        if (py::compare_with_c_numbers(table_, st_[name::pragmatic_table], Py_EQ)) refuse(name::pragmatic_refusal);
        read_settings();
        set_up();
        wait_for_table();
        if (py::truthy(live_stats_)) open_graph();
        play();
        // The record only borrows the session's fields, which stay alive through the call.
        // bet_amount_ is the stake that was under test when the loop ended, and classify relies on
        // that.
        report(module_, {.casino = casino_,
                         .table = table_,
                         .currency = currency_,
                         .base_unit = base_unit_,
                         .to_addr = to_addr_,
                         .live_stats = live_stats_,
                         .live_graph = live_graph_,
                         .start = start_,
                         .spin = spin_,
                         .spins = spins_,
                         .balances = balances_,
                         .bet_amount = bet_amount_,
                         .initial_balance = initial_balance_,
                         .goal = goal_,
                         .max_loss = max_loss_,
                         .balance = bet_.balance});
    }

private:
    // An error box over everything, then the host process ends at once.
    void refuse(name message) {
        py::object root = call(module_, name::tk, name::Tk, {});
        method(module_, root, name::withdraw);
        method(module_, root, name::attributes, {st_[name::topmost], Py_True});
        py::object showerror = member(module_, name::messagebox, name::showerror);
        // The hidden topmost root is passed as parent so that the box opens above other windows;
        // showerror returns once the user dismisses it.
        py::call(showerror, {st_[name::Sorvane], st_[message], root}, st_[name::parent_keyword]);
        call(module_, name::time, name::sleep, {py::integer(1)});
        method(module_, root, name::destroy);
        // os._exit skips Python's own clean-up and exit handlers, so nothing after refuse in run
        // is reached.
        call(module_, name::os, name::_exit, {py::integer(0)});
    }

    // A number equal to 0 means that the settings come from the host's form file; otherwise number
    // already holds the group count and the progression, in that order. Both routes end with a
    // two-item number_ that the last two lines take apart.
    void read_settings() {
        if (py::compare_with_c_numbers(number_, py::integer(0), Py_EQ)) {
            py::object join = py::attr(member(module_, name::os, name::path), st_[name::join]);
            py::object appdata = call(module_, name::os, name::getenv, {st_[name::APPDATA]});
            py::object user_data_path = py::call(join, {appdata, st_[name::Kestrune_Roulette]});
            py::object makedirs = member(module_, name::os, name::makedirs);
            py::call(makedirs, {user_data_path, Py_True}, st_[name::exist_ok_keyword]);
            join = py::attr(member(module_, name::os, name::path), st_[name::join]);
            py::object file_path = py::call(join, {user_data_path, st_[name::form_data_file]});
            py::object data = call(module_, fn::read_data_from_file, {file_path});
            // Emptied once read: a later session started the same way waits for the host to write it anew.
            py::object open = global(module_, name::open);
            // Opening in write mode truncates the file, so the body has nothing to do.
            py::with(py::call(open, {file_path, st_[name::write_mode]}), [](py::handle) { return py::none(); });
            // Reads again for as long as the reader answers None; the session goes no further
            // until there is data.
            while (py::compare_via_interpreter(data, Py_None, Py_EQ))
                data = call(module_, fn::read_data_from_file, {file_path});
            py::object int_ = global(module_, name::int_);
            py::object nb_groups = py::call(int_, {item(call(module_, fn::process_data, {data}), 0)});
            py::object prog = item(call(module_, fn::process_data, {data}), 1);
            number_ = py::list();
            py::append(number_, nb_groups);
            py::append(number_, prog);
        }
        nb_groups_ = item(number_, 0);
        prog_ = item(number_, 1);
    }

    // The order matters: balance and peak start from the rounded initial balance, and stake() at
    // the end needs step, groups and prog_ in place. The clock starts here, so the reported time
    // includes the wait for the table.
    void set_up() {
        start_ = call(module_, name::time, name::time, {});
        auto [width, height] = unpack<2>(call(module_, name::pyautogui, name::size, {}));
        screen_width_ = width;
        screen_height_ = height;
        initial_balance_ = rounded(module_, initial_balance_);
        bet_.peak = rounded(module_, initial_balance_);
        bet_.balance = rounded(module_, initial_balance_);
        max_loss_ = rounded(module_, max_loss_);
        goal_ = rounded(module_, goal_);
        rescan_ = true;
        first_round_ = true;
        bet_.step = py::integer(1);
        // Number of the spin about to be played, not of those settled; record_point subtracts one
        // to get the count.
        spin_ = py::integer(1);
        bet_.groups = py::list();
        spins_ = py::list();
        balances_ = py::list();
        py::object max_bets = call(module_, name::Tarvix, name::max_bets, {casino_, table_});
        max_straight_up_ = item(max_bets, 0);
        bet_amount_ = stake();
    }

    // Mute the table and speak to the user once, then poll until the table is ready.
    void wait_for_table() {
        // Each flag limits its action to the first pass. If the first is_light answer is false,
        // the table is neither muted nor is anything spoken.
        bool mute_called = false, message_told = false;
        while (py::truthy(call(module_, name::Tarvix, name::is_light, {casino_, table_}))) {
            if (!mute_called) {
                call(module_, name::Tarvix, name::mute, {casino_, table_});
                mute_called = true;
            }
            if (!message_told) {
                call(module_, name::Tarvix, name::speak_message, {});
                call(module_, name::time, name::sleep, {py::integer(7)});
                call(module_, name::Tarvix, name::speak_message, {});
                message_told = true;
            }
        }
    }

    void open_graph() {
        py::object graph_class = member(module_, name::Live_Graph, name::LiveGraph);
        live_graph_ =
            py::call(graph_class, {st_[name::graph_title], st_[name::Sorv], st_[name::graph_icon], initial_balance_});
        // The opening point goes in lists of its own, so spins_ and balances_ stay empty until
        // record_point fills them.
        py::object x = py::list();
        py::append(x, py::integer(0));
        py::object y = py::list();
        py::append(y, initial_balance_);
        method(module_, live_graph_, name::update_graph, {st_[name::Sorv], x, y, py::integer(0)});
        method(module_, live_graph_, name::keep_alive);
    }

    // Whether the bet's stakes can be worked out in C (stakes.hpp).
    bool plain(plain_bet& bet) { return plain_bet_of(module_, bet_.step, bet_.groups, prog_, bet); }

    // round(bet_amount_per_step(step, groups, prog) * base_unit, 2)
    py::object stake() {
        // Works in C when the bet is plain and plain_money gives an amount; otherwise it calls
        // bet_amount_per_step by name. Rounding removes float residue: 6 units at 0.1 multiply to
        // 0.6000000000000001 and become 0.6.
        plain_bet bet;
        if (plain(bet))
            if (py::object amount = plain_money(module_, bet.total(), base_unit_)) return amount;
        return rounded(module_, [&] {
            return multiply(call(module_, fn::bet_amount_per_step, {bet_.step, bet_.groups, prog_}), base_unit_);
        });
    }

    // The loss-limit and table-limit conditions for a stake of `bet_amount`.
    bool affordable(py::handle bet_amount) {
        // Losing this stake may bring the balance down to the loss limit but not past it. With a
        // start of 100, a limit of 50 and a stake of 10, a balance of 60 passes, since a loss
        // leaves exactly 50, while 59 fails.
        return py::compare_with_c_numbers(bet_.balance, add(subtract(initial_balance_, max_loss_), bet_amount), Py_GE);
    }
    // The shortcut leaves out the call to round, so it is taken only while that name is still the
    // interpreter's own; a replacement must be called. An amount equal to the limit passes.
    bool within_table_limit() {
        plain_bet bet;
        // An int rounds to itself.
        if (defaults(module_).round && plain(bet))
            return py::compare_with_c_numbers(py::integer(bet.per_number()), max_straight_up_, Py_LE);
        py::object per_number = rounded(module_, [&] {
            return call(module_, fn::amount_per_number, {bet_.step, bet_.groups, prog_});
        });
        return py::compare_with_c_numbers(per_number, max_straight_up_, Py_LE);
    }

    // Tests bet_amount_ as it stands, so every change to step or groups must be followed by a
    // fresh stake() before the loop comes back here. Reaching start plus goal ends the loop, which
    // is the same bound classify uses for Won.
    bool keeps_going() {
        return affordable(bet_amount_) &&
               py::compare_with_c_numbers(bet_.balance, add(initial_balance_, goal_), Py_LT) && within_table_limit();
    }

    // Called before the stake is taken, so a point shows the balance as the last settlement or
    // deduction left it. The graph is given the same growing lists each time, not just the new
    // point.
    void record_point() {
        py::append(spins_, subtract(spin_, py::integer(1)));
        py::append(balances_, bet_.balance);
        if (py::truthy(live_stats_)) {
            method(module_, graph(live_graph_), name::update_graph, {st_[name::Sorv], spins_, balances_, bet_amount_});
            method(module_, live_graph_, name::keep_alive);
        }
    }

    // Replaces the groups and their counters together, as they describe the same bet. The step is
    // left alone, so a progression under way carries on into the new groups.
    void decide_entry() {
        auto [groups, group_values] = unpack<2>(call(
            module_, fn::lets_bet, {casino_, table_, currency_, nb_groups_, bet_.balance, initial_balance_, version_}));
        bet_.groups = groups;
        bet_.counters = unpack<group_count>(group_values);
    }

    // New groups (and, after a loss that emptied them, a higher step) bring a
    // new stake: it must pass both limits before anything is placed or taken.
    bool next_stake_allowed() {
        // A refused stake is stored because classify builds its floor from it. With a start of
        // 100, a loss limit of 50, a balance of 70 and a next stake of 25, the floor is 75 and the
        // session is Lost; an older stake of 10 would put the floor at 60 and report a table
        // limit.
        py::object next = stake();
        if (affordable(next) && within_table_limit()) return true;
        bet_amount_ = next;
        return false;
    }

    // One pass decides on entry if needed, places the bet when betting is open, takes the stake,
    // then settles the spin. After a loss that leaves groups in play, rescan_ is false and the
    // next pass bets on them again without asking lets_bet.
    void play() {
        while (keeps_going()) {
            if (rescan_) {
                // Plots the settled result before the next entry decision. If betting is then
                // open, record_point runs again for the same spin, so the series can hold two
                // points with the same x.
                if (!first_round_) record_point();
                decide_entry();
                if (!next_stake_allowed()) break;
            }
            if (py::truthy(call(module_, name::Tarvix, name::can_I_bet, {casino_, table_}))) {
                record_point();
                place_bet(module_, {.casino = casino_,
                                    .table = table_,
                                    .currency = currency_,
                                    .version = version_,
                                    .base_unit = base_unit_,
                                    .step = bet_.step,
                                    .groups = bet_.groups,
                                    .prog = prog_,
                                    .balance = bet_.balance,
                                    .initial_balance = initial_balance_,
                                    .screen_width = screen_width_,
                                    .screen_height = screen_height_});
            }
            first_round_ = false;
            // The stake is taken whether or not chips went down.
            bet_amount_ = stake();
            // Rounding after each subtraction stops float error from building up in the limit
            // tests: 10 - 9.9 gives 0.0999... and is stored as 0.1.
            bet_.balance = rounded(module_, subtract(bet_.balance, rounded(module_, bet_amount_)));
            // A false answer here or on the next check returns to the loop's tests with the spin
            // unsettled: the stake stays deducted, while spin_, step, groups and rescan_ keep
            // their values.
            if (!py::truthy(call(module_, name::Tarvix, name::bet_time_closed, {casino_, table_}))) continue;
            if (!py::truthy(call(module_, name::Tarvix, name::can_I_bet, {casino_, table_}))) continue;
            spin_ = add(spin_, py::integer(1));
            py::object result = call(module_, name::Tarvix, name::result_check, {casino_, table_, py::integer(1)});
            // A win or a loss that empties the bet brings a new entry decision.
            rescan_ = settle_spin(module_, session_rules, bet_, result, base_unit_, prog_) != spin_outcome::loss;
            // Settlement may have changed step and groups, so the stake just taken no longer fits;
            // keeps_going must see the next one.
            bet_amount_ = stake();
        }
    }

    PyObject* module_;
    const module_state& st_;
    py::handle casino_, table_, currency_, base_unit_;
    // Owned, unlike the borrowed handles around them, because read_settings and set_up rebind them
    // to new objects.
    py::object initial_balance_, goal_, max_loss_, number_;
    py::handle to_addr_, version_, live_stats_;

    py::object nb_groups_, prog_, start_, screen_width_, screen_height_;
    bet_state bet_;  // balance, peak, step, groups and the group counters
    py::object spin_, spins_, balances_, max_straight_up_, bet_amount_;
    // Empty unless live_stats_ is truthy, so every use is behind that test.
    py::object live_graph_;
    bool rescan_ = true, first_round_ = true;
};

}  // namespace

// The names listed here are the keywords args.get looks up, and their number must match the 11 in
// the header's function_info.
PY_FUNCTION(Sorvane, Sorvane_Strategy, "strategy/live/session.cpp", "casino", "table", "currency", "base_unit",
            "initial_balance", "goal", "max_loss", "number", "to_addr", "version", "liveStats");
py::object Sorvane_Strategy(PyObject* module, const py::named_arguments<info_Sorvane_Strategy>& args) {
    // The temporary session lives until run returns, and args outlives it, which keeps the
    // borrowed handles valid.
    session(module, {.casino = args.get<"casino">(),
                     .table = args.get<"table">(),
                     .currency = args.get<"currency">(),
                     .base_unit = args.get<"base_unit">(),
                     .initial_balance = args.get<"initial_balance">(),
                     .goal = args.get<"goal">(),
                     .max_loss = args.get<"max_loss">(),
                     .number = args.get<"number">(),
                     .to_addr = args.get<"to_addr">(),
                     .version = args.get<"version">(),
                     .live_stats = args.get<"liveStats">()})
        .run();
    return py::none();
}

}  // namespace sorvane::live

/*
 * Plays one live roulette session from its settings to its final report. Setup fixes the starting
 * amounts and the first stake; the main loop then picks groups, places the bet, takes the stake
 * off the balance and settles the spin, until the goal, the loss limit or the table limit stops
 * it. Step, groups and progression together determine each stake, so the stake is worked out anew
 * whenever one of them may have changed. Host functions and the module's own are called through
 * the namespace, and amounts pass through the module's rounding.
 */
#include "session.hpp"

#include <array>

#include "groups.hpp"
#include "live.hpp"
#include "placement.hpp"
#include "report.hpp"

namespace sorvane {
namespace {

using namespace live;
using wheel::group_count;

// Holds the state of a single session and is meant to be run once. The arguments it keeps as
// handles are borrowed, so the object must not outlive the call that supplied them.
class session {
public:
    session(PyObject* module, const py::arguments<11>& args)
        : module_(module),
          casino_(args[0]),
          table_(args[1]),
          currency_(args[2]),
          base_unit_(args[3]),
          initial_balance_(py::borrow(args[4])),
          goal_(py::borrow(args[5])),
          max_loss_(py::borrow(args[6])),
          number_(py::borrow(args[7])),
          to_addr_(args[8]),
          version_(args[9]),
          live_stats_(args[10]) {}

    // The order matters: the settings supply the progression that the first stake in set_up()
    // needs, and the graph starts from the balance rounded there. The clock starts in set_up(), so
    // time spent waiting for the table counts towards the session. An exception from play() skips
    // the report.
    void run() {
        py::print_line(module_, "Loading ...");
        py::print_line(module_, "Done!");
        if (py::compare(casino_, py::interned("Stake_us"), Py_EQ))
            refuse("This strategy doesn't work on Live88 tables yet. ");
        if (py::compare(table_, py::interned("Roulette Pragmatic Classic"), Py_EQ))
            refuse("This strategy doesn't work on Pragmatic tables yet. ");
        read_settings();
        set_up();
        wait_for_table();
        if (py::truthy(live_stats_)) open_graph();
        play();
        report(module_, {casino_, table_, currency_, base_unit_, to_addr_, live_stats_, live_graph_, start_, spin_,
                         spins_, balances_, bet_amount_, initial_balance_, goal_, max_loss_, balance_});
    }

private:
    // An error box over everything, then the host process ends at once.
    void refuse(const char* message) {
        py::object root = call(module_, "tk", "Tk", {});
        // The root window serves only as the parent of the error box, so it is hidden; the topmost
        // attribute is set before the box opens.
        method(root, "withdraw");
        method(root, "attributes", {py::str("-topmost"), Py_True});
        py::object showerror = member(module_, "messagebox", "showerror");
        py::call(showerror, {py::str("Sorvane"), py::str(message), root}, keywords("parent"));
        call(module_, "time", "sleep", {py::integer(1)});
        method(root, "destroy");
        call(module_, "os", "_exit", {py::integer(0)});
    }

    // A number equal to 0 means the group count and progression come from the host's form data
    // file; otherwise number itself must be indexable, with the group count at 0 and the
    // progression at 1.
    void read_settings() {
        if (py::compare(number_, py::integer(0), Py_EQ)) {
            py::object join = py::attr(member(module_, "os", "path"), py::interned("join"));
            py::object appdata = call(module_, "os", "getenv", {py::str("APPDATA")});
            py::object user_data_path = py::call(join, {appdata, py::str("Kestrune_Roulette")});
            py::object makedirs = member(module_, "os", "makedirs");
            py::call(makedirs, {user_data_path, Py_True}, keywords("exist_ok"));
            // Looked up a second time because each os.path.join in Python code is evaluated
            // afresh, so a replacement made in between is honoured.
            join = py::attr(member(module_, "os", "path"), py::interned("join"));
            py::object file_path = py::call(join, {user_data_path, py::str("form_data.txt")});
            py::object data = call(module_, fn::read_data_from_file, {file_path});
            // Emptied once read: a later session started the same way waits for the host to write it anew.
            py::object open = global(module_, "open");
            py::with(py::call(open, {file_path, py::str("w")}), [](py::handle) { return py::none(); });
            while (py::compare(data, Py_None, Py_EQ)) data = call(module_, fn::read_data_from_file, {file_path});
            py::object int_ = global(module_, "int");
            // Only the group count goes through int; the progression is kept just as process_data
            // returns it.
            py::object nb_groups = py::call(int_, {item(call(module_, fn::process_data, {data}), 0)});
            py::object prog = item(call(module_, fn::process_data, {data}), 1);
            number_ = py::list();
            py::append(number_, nb_groups);
            py::append(number_, prog);
        }
        nb_groups_ = item(number_, 0);
        prog_ = item(number_, 1);
    }

    void set_up() {
        start_ = call(module_, "time", "time", {});
        auto [width, height] = unpack<2>(call(module_, "pyautogui", "size", {}));
        screen_width_ = width;
        screen_height_ = height;
        // Rounded before it is copied, so the balance and the peak start out equal to it and later
        // comparisons are between rounded amounts.
        initial_balance_ = rounded(module_, initial_balance_);
        peak_ = rounded(module_, initial_balance_);
        balance_ = rounded(module_, initial_balance_);
        max_loss_ = rounded(module_, max_loss_);
        goal_ = rounded(module_, goal_);
        rescan_ = true;
        first_round_ = true;
        step_ = py::integer(1);
        spin_ = py::integer(1);
        groups_ = py::list();
        spins_ = py::list();
        balances_ = py::list();
        py::object max_bets = call(module_, "Tarvix", "max_bets", {casino_, table_});
        max_straight_up_ = item(max_bets, 0);
        // Must come last: stake() reads step_ and groups_, set above. With no groups chosen yet,
        // this value only serves the first loop test and is replaced before any stake is taken.
        bet_amount_ = stake();
    }

    // Mute the table and speak to the user once, then poll until the table is ready.
    void wait_for_table() {
        bool mute_called = false, message_told = false;
        while (py::truthy(call(module_, "Tarvix", "is_light", {casino_, table_}))) {
            if (!mute_called) {
                call(module_, "Tarvix", "mute", {casino_, table_});
                mute_called = true;
            }
            if (!message_told) {
                call(module_, "Tarvix", "speak_message", {});
                // The message is spoken twice, seven seconds apart, during the first pass only;
                // later passes just ask again.
                call(module_, "time", "sleep", {py::integer(7)});
                call(module_, "Tarvix", "speak_message", {});
                message_told = true;
            }
        }
    }

    void open_graph() {
        py::object graph_class = member(module_, "Live_Graph", "LiveGraph");
        // live_graph_ stays empty when live stats are off, so each later use must first test
        // live_stats_.
        live_graph_ = py::call(graph_class, {py::str("Live Stats"), py::interned("Sorv"),
                                             py::str("assets/Tarvix_logo.ico"), initial_balance_});
        py::object x = py::list();
        py::append(x, py::integer(0));
        py::object y = py::list();
        py::append(y, initial_balance_);
        method(live_graph_, "update_graph", {py::interned("Sorv"), x, y, py::integer(0)});
        method(live_graph_, "keep_alive");
    }

    // round(bet_amount_per_step(step, groups, prog) * base_unit, 2)
    py::object stake() {
        // The rounding removes binary noise from the product: 6 units at a base unit of 0.1 give
        // 0.6000000000000001, which becomes 0.6.
        return rounded(module_, [&] {
            return multiply(call(module_, fn::bet_amount_per_step, {step_, groups_, prog_}), base_unit_);
        });
    }

    // The loss-limit and table-limit conditions for a stake of `bet_amount`.
    bool affordable(py::handle bet_amount) {
        // The stake is counted as already lost. Starting at 100 with a loss limit of 50, a stake
        // of 5 needs a balance of at least 55, so that losing it leaves no less than 50.
        return py::compare(balance_, add(subtract(initial_balance_, max_loss_), bet_amount), Py_GE);
    }
    bool within_table_limit() {
        py::object per_number = rounded(module_, [&] {
            return call(module_, fn::amount_per_number, {step_, groups_, prog_});
        });
        return py::compare(per_number, max_straight_up_, Py_LE);
    }

    // The goal test is strict: with a start of 100 and a goal of 20, a balance of exactly 120 ends
    // the session, and the report calls it Won. The loss test uses the stored stake, while the
    // table test works from the current step and groups.
    bool keeps_going() {
        return affordable(bet_amount_) && py::compare(balance_, add(initial_balance_, goal_), Py_LT) &&
               within_table_limit();
    }

    // spin_ starts at 1 and moves on with each settled spin, so spin_ - 1 is the number settled
    // and the first point lies at 0. Both lists must grow together, as they form the x and y
    // values of the graph.
    void record_point() {
        py::append(spins_, subtract(spin_, py::integer(1)));
        py::append(balances_, balance_);
        if (py::truthy(live_stats_)) {
            method(graph(live_graph_), "update_graph", {py::interned("Sorv"), spins_, balances_, bet_amount_});
            method(live_graph_, "keep_alive");
        }
    }

    // Replaces the groups and all the counters together; settle() then carries both forward until
    // the next entry decision.
    void decide_entry() {
        auto [groups, group_values] = unpack<2>(call(
            module_, fn::lets_bet, {casino_, table_, currency_, nb_groups_, balance_, initial_balance_, version_}));
        groups_ = groups;
        counters_ = unpack<group_count>(group_values);
    }

    // New groups (and, after a loss that emptied them, a higher step) bring a
    // new stake: it must pass both limits before anything is placed or taken.
    bool next_stake_allowed() {
        py::object next = stake();
        if (affordable(next) && within_table_limit()) return true;
        // The refused stake is stored because the report classifies the session by it. Starting at
        // 100 with loss limit 50 and balance 58, a stake of 10 needs 60; the loop ends, and the
        // report finds 58 below the same floor and answers Lost.
        bet_amount_ = next;
        return false;
    }

    // Each pass tests the limits, makes a new entry decision if one is due, bets, takes the stake
    // and, once betting has closed and the table reports it open again, settles the result. The
    // limits are tested again after an entry decision because new groups change the stake that the
    // loop test saw.
    void play() {
        while (keeps_going()) {
            if (rescan_) {
                // Skipped in the first round, when no spin has been settled yet.
                if (!first_round_) record_point();
                decide_entry();
                if (!next_stake_allowed()) break;
            }
            if (py::truthy(call(module_, "Tarvix", "can_I_bet", {casino_, table_}))) {
                record_point();
                place_bet(module_, {casino_, table_, currency_, version_, base_unit_, step_, groups_, prog_, balance_,
                                    initial_balance_, screen_width_, screen_height_});
            }
            first_round_ = false;
            // The stake is taken whether or not chips went down.
            bet_amount_ = stake();
            balance_ = rounded(module_, subtract(balance_, rounded(module_, bet_amount_)));
            if (!py::truthy(call(module_, "Tarvix", "bet_time_closed", {casino_, table_}))) continue;
            if (!py::truthy(call(module_, "Tarvix", "can_I_bet", {casino_, table_}))) continue;
            spin_ = add(spin_, py::integer(1));
            settle(call(module_, "Tarvix", "result_check", {casino_, table_, py::integer(1)}));
            // settle() may have changed the step or the groups, and the loop test must see the
            // stake that follows from them.
            bet_amount_ = stake();
        }
    }

    // Expects the stake to be off the balance already. From 100, a stake of 6 leaves 94; winnings
    // of 12 make 106, which passes a peak of 100, so the peak becomes 106 and the step returns to
    // 1. A win leaves the counters alone, since the entry decision it asks for replaces them.
    void settle(py::handle result) {
        if (py::contains(call(module_, fn::winning_numbers, {groups_}), result)) {
            py::object won = rounded(module_, [&] {
                return multiply(base_unit_, call(module_, fn::profit_on_step, {result, groups_, step_, prog_}));
            });
            balance_ = rounded(module_, add(balance_, won));
            if (py::compare(balance_, peak_, Py_GE)) {
                // Back at the peak: the progression starts over.
                peak_ = balance_;
                step_ = py::integer(1);
            } else if (py::compare(step_, py::integer(2), Py_GT)) {
                // Below the peak a win takes back one step, from 4 to 3 for example, but steps 1
                // and 2 stay as they are: only reaching the peak leads from 2 back to 1.
                step_ = subtract(step_, py::integer(1));
            }
            rescan_ = true;
            return;
        }
        counters_ = unpack<group_count>(call(module_, fn::increment_groups,
                                             {result, counters_[0], counters_[1], counters_[2], counters_[3],
                                              counters_[4], counters_[5], counters_[6], counters_[7]}));
        // A group that has now hit twice joins the bet.
        const module_state& st = state(module_);
        for (int g = 0; g < group_count; ++g) {
            py::handle label = st.labels[g];
            // The test is for exactly 2, so a counter going on to 3 adds nothing, and the second
            // condition keeps a group from being listed twice.
            if (py::compare(counters_[static_cast<std::size_t>(g)], py::integer(2), Py_EQ) &&
                !py::contains(groups_, label))
                method(groups_, "append", {label});
        }
        py::object len = global(module_, "len");
        // Three groups are kept and played on at the same step. A fourth empties the list and
        // raises the step, say from 2 to 3, and the new stake is checked against both limits after
        // the next entry decision.
        if (py::compare(py::call(len, {groups_}), py::integer(3), Py_GT)) {
            // Too many groups: a new entry decision at the next step.
            groups_ = py::list();
            rescan_ = true;
            step_ = add(step_, py::integer(1));
        } else {
            rescan_ = false;
        }
    }

    PyObject* module_;
    py::handle casino_, table_, currency_, base_unit_;
    // Owned, unlike the handles around them, because setup replaces these arguments with rounded
    // amounts or with settings read from the file.
    py::object initial_balance_, goal_, max_loss_, number_;
    py::handle to_addr_, version_, live_stats_;

    py::object nb_groups_, prog_, start_, screen_width_, screen_height_;
    py::object balance_, peak_;  // peak_: the highest balance reached at a win
    py::object step_, spin_, groups_, spins_, balances_, max_straight_up_, bet_amount_;
    // One counter per group, in the order of the module's group labels; settle() relies on that
    // order to match a counter to its label.
    std::array<py::object, group_count> counters_;
    py::object live_graph_;
    bool rescan_ = true, first_round_ = true;
};

}  // namespace

// The parameter names must keep this order, since the session constructor picks its arguments by
// position, from casino at 0 to liveStats at 10.
PY_FUNCTION(Sorvane, Sorvane_Strategy, "strategy/session.cpp", "casino", "table", "currency", "base_unit",
            "initial_balance", "goal", "max_loss", "number", "to_addr", "version", "liveStats");
py::object Sorvane_Strategy(PyObject* module, const py::arguments<11>& args) {
    session(module, args).run();
    return py::none();
}

}  // namespace sorvane

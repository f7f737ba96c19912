"""The entry decision and the live session read plainly (every placed stake
within both limits, a group count above 8 refused). Its functions run with the
Sorvane module's namespace as their globals, so every name (Tarvix, time,
lets_bet, round, ...) resolves exactly as it does for the module's own code,
replacements included."""

import builtins

import Sorvane

from reference.namespace import rebound
from sorvane_tools import rules


def _lets_bet(casino, table, currency, nb_groups, balance, initial_balance, version):
    # (int and float by their types: the tests may spy on the names `int` and `float`.)
    if isinstance(nb_groups, (type(0), type(0.0))) and nb_groups > 8:
        raise ValueError(f"lets_bet() can never see {nb_groups!r} distinct groups hit: the wheel has only 8 groups")
    LOR = LEB = LOB = LER = HOR = HEB = HOB = HER = 0
    while True:
        group_list = [LOR, LEB, LOB, LER, HOR, HEB, HOB, HER]
        h = sum(1 for value in group_list if value > 0)
        if any(value >= 2 for value in group_list) and not h < nb_groups:
            break
        if any(value > 2 for value in group_list) and h < nb_groups:
            LOR = LEB = LOB = LER = HOR = HEB = HOB = HER = 0
            continue
        if not Tarvix.bet_time_closed(casino, table):
            continue
        if not Tarvix.can_I_bet(casino, table):
            continue
        result = Tarvix.result_check(casino, table, 1)
        LOR, LEB, LOB, LER, HOR, HEB, HOB, HER = increment_groups(result, LOR, LEB, LOB, LER, HOR, HEB, HOB, HER)
        smallest = min(Tarvix.get_base_units(casino, table, currency))
        Tarvix.click_at_base_unit(casino, table, currency, smallest, balance, initial_balance, version)
        Tarvix.click_on_black(casino, table)
        time.sleep(0.1)
        Tarvix.click_at_undo(casino, table, balance, initial_balance)
    group_names = ["LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"]
    group_values = [LOR, LEB, LOB, LER, HOR, HEB, HOB, HER]
    groups = [name for name, value in zip(group_names, group_values) if value == 2]
    return groups, group_values


def _session(report_sender_address):
    # The session's globals are the module's namespace: the rules it reads are bound here.
    step_at_peak, step_lowered, step_raised = rules.step_at_peak, rules.step_lowered, rules.step_raised
    HITS_TO_BET, MOST_LABELS_BET, ZERO = rules.HITS_TO_BET, rules.MOST_LABELS_BET, rules.ZERO

    def Sorvane_Strategy(
        casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr, version, liveStats
    ):
        def refuse(message):
            root = tk.Tk()
            root.withdraw()
            root.attributes("-topmost", True)
            messagebox.showerror("Sorvane", message, parent=root)
            time.sleep(1)
            root.destroy()
            os._exit(0)

        print("Loading ...")
        print("Done!")
        if casino == "Stake_us":
            refuse("This strategy doesn't work on Live88 tables yet. ")
        if table == "Roulette Pragmatic Classic":
            refuse("This strategy doesn't work on Pragmatic tables yet. ")
        if number == 0:
            user_data_path = os.path.join(os.getenv("APPDATA"), "Kestrune_Roulette")
            os.makedirs(user_data_path, exist_ok=True)
            file_path = os.path.join(user_data_path, "form_data.txt")
            data = read_data_from_file(file_path)
            with open(file_path, "w"):
                pass
            while data == None:  # noqa: E711 - the comparison, not the identity
                data = read_data_from_file(file_path)
            nb_groups = int(process_data(data)[0])
            prog = process_data(data)[1]
            number = [nb_groups, prog]
        nb_groups = number[0]
        prog = number[1]
        start = time.time()
        screen_width, screen_height = pyautogui.size()
        initial_balance = round(initial_balance, 2)
        initial_balance_1 = round(initial_balance, 2)
        balance = round(initial_balance, 2)
        max_loss = round(max_loss, 2)
        goal = round(goal, 2)
        rescan = True
        first_round = True
        step = 1
        spin = 1
        groups = []
        spins = []
        balances = []
        max_bets = Tarvix.max_bets(casino, table)
        max_straight_up = max_bets[0]
        bet_amount = round(bet_amount_per_step(step, groups, prog) * base_unit, 2)
        mute_called = False
        message_told = False
        while Tarvix.is_light(casino, table):
            if not mute_called:
                Tarvix.mute(casino, table)
                mute_called = True
            if not message_told:
                Tarvix.speak_message()
                time.sleep(7)
                Tarvix.speak_message()
                message_told = True
        if liveStats:
            live_graph = Live_Graph.LiveGraph("Live Stats", "Sorv", "assets/Tarvix_logo.ico", initial_balance)
            live_graph.update_graph("Sorv", [0], [initial_balance], 0)
            live_graph.keep_alive()

        while (
            balance >= initial_balance - max_loss + bet_amount
            and balance < initial_balance + goal
            and round(amount_per_number(step, groups, prog), 2) <= max_straight_up
        ):
            if rescan:
                if not first_round:
                    spins.append(spin - 1)
                    balances.append(balance)
                    if liveStats:
                        live_graph.update_graph("Sorv", spins, balances, bet_amount)
                        live_graph.keep_alive()
                groups, group_values = lets_bet(casino, table, currency, nb_groups, balance, initial_balance, version)
                LOR, LEB, LOB, LER, HOR, HEB, HOB, HER = group_values
                # A new stake passes both limits before it is placed.
                next_bet = round(bet_amount_per_step(step, groups, prog) * base_unit, 2)
                if not (
                    balance >= initial_balance - max_loss + next_bet
                    and round(amount_per_number(step, groups, prog), 2) <= max_straight_up
                ):
                    bet_amount = next_bet
                    break
            if Tarvix.can_I_bet(casino, table):
                spins.append(spin - 1)
                balances.append(balance)
                if liveStats:
                    live_graph.update_graph("Sorv", spins, balances, bet_amount)
                    live_graph.keep_alive()
                # Placement.
                Tarvix.click_at(screen_width / 2, screen_height / 2)
                time.sleep(0.01)
                Tarvix.click_at(screen_width / 2, screen_height / 2)
                if 0 in winning_numbers(groups):
                    length = len(winning_numbers(groups)) - 1
                else:
                    length = len(winning_numbers(groups))
                amount = round((bet_amount_per_step(step, groups, prog) - amount_on_zero(step, groups, prog)) * base_unit, 2)
                if Tarvix.optimize_bet_placement(casino, table, currency, length, amount, version) == "Old way":
                    unit_counts_dict = Tarvix.find_best_combination(
                        casino, table, currency, round(amount_per_number(step, groups, prog) * base_unit, 2), version
                    )
                    for base_unit_1, count in unit_counts_dict.items():
                        Tarvix.click_at_base_unit(casino, table, currency, base_unit_1, balance, initial_balance, version)
                        for straight_up in winning_numbers(groups):
                            if straight_up != ZERO:
                                for _ in range(count):
                                    Tarvix.click_on_number(casino, table, straight_up)
                                    time.sleep(0.01)
                else:
                    bets, doubles = Tarvix.optimize_bet_placement(casino, table, currency, length, amount, version)
                    for i in range(len(bets)):
                        if bets[i] != 0:
                            Tarvix.click_at_base_unit(casino, table, currency, bets[i], balance, initial_balance, version)
                            for straight_up in winning_numbers(groups):
                                if straight_up != ZERO:
                                    Tarvix.click_on_number(casino, table, straight_up)
                                time.sleep(0.01)
                        if doubles[i] != 0:
                            for _ in range(doubles[i]):
                                Tarvix.click_at_double(casino, table, initial_balance, version)
                                time.sleep(0.5)
                unit_counts_dict_0 = Tarvix.find_best_combination(
                    casino, table, currency, round(amount_on_zero(step, groups, prog) * base_unit, 2), version
                )
                for base_unit_1, count in unit_counts_dict_0.items():
                    Tarvix.click_at_base_unit(casino, table, currency, base_unit_1, balance, initial_balance, version)
                    for _ in range(count):
                        Tarvix.click_on_number(casino, table, ZERO)
                        time.sleep(0.01)
            first_round = False
            bet_amount = round(bet_amount_per_step(step, groups, prog) * base_unit, 2)
            balance = balance - round(bet_amount, 2)
            balance = round(balance, 2)
            if Tarvix.bet_time_closed(casino, table):
                if Tarvix.can_I_bet(casino, table):
                    spin = spin + 1
                    result = Tarvix.result_check(casino, table, 1)
                    if result in winning_numbers(groups):
                        balance = balance + round(base_unit * profit_on_step(result, groups, step, prog), 2)
                        balance = round(balance, 2)
                        if balance >= initial_balance_1:
                            initial_balance_1 = balance
                            step = step_at_peak()
                        else:
                            step = step_lowered(step)
                        rescan = True
                    else:
                        LOR, LEB, LOB, LER, HOR, HEB, HOB, HER = increment_groups(
                            result, LOR, LEB, LOB, LER, HOR, HEB, HOB, HER
                        )
                        group_names = ["LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"]
                        group_values_1 = [LOR, LEB, LOB, LER, HOR, HEB, HOB, HER]
                        for name, value in zip(group_names, group_values_1):
                            if value == HITS_TO_BET and name not in groups:
                                groups.append(name)
                        if len(groups) > MOST_LABELS_BET:
                            groups = []
                            rescan = True
                            step = step_raised(step)
                        else:
                            rescan = False
                    bet_amount = round(bet_amount_per_step(step, groups, prog) * base_unit, 2)

        spins.append(spin)
        balances.append(balance)
        if liveStats:
            live_graph.update_graph("Sorvane", spins, balances, 0)
            live_graph.keep_alive()
        if balance >= initial_balance + goal:
            result = "Won"
        elif balance < initial_balance - max_loss + round(bet_amount, 2) and balance != initial_balance:
            result = "Lost"
        elif balance == initial_balance:
            result = "Tied"
        else:
            result = "Table Limit"
        end = time.time()
        total_time = Tarvix.format_time(int(end - start))
        current_date = datetime.now().date()
        formatted_date = current_date.strftime("%d/%m/%Y")
        Tarvix.save_balance(spins)
        Tarvix.save_balance(balances)
        Tarvix.save_data([formatted_date, casino, "Sorvane", base_unit, initial_balance, goal, balance, result, total_time])
        Tarvix.send_email(
            casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal, total_time, "Sorvane",
            from_addr=report_sender_address,
        )
        if liveStats:
            live_graph.run()

    return Sorvane_Strategy


def _in_module(function):
    """`function` with the Sorvane module's namespace as its globals."""
    bound = rebound(function, vars(Sorvane))

    def call(*args):
        # C code that imports from within a frame (date.strftime does) reads the
        # frame's __builtins__, which an extension module's namespace lacks.
        namespace = vars(Sorvane)
        missing = object()
        saved = namespace.get("__builtins__", missing)
        namespace["__builtins__"] = builtins
        try:
            return bound(*args)
        finally:
            if saved is missing:
                namespace.pop("__builtins__", None)
            else:
                namespace["__builtins__"] = saved

    return call


lets_bet = _in_module(_lets_bet)


def session(report_sender_address):
    return _in_module(_session(report_sender_address))

"""The comparison's pictures: with a few settings each one's balance paths and the rates, else the
heatmaps over the grid; per hour against ruin, the frontier, and with --evening the broke share
session by session. Their kinds are their names' stems (rates for rates.png, or rates-2.png)."""

from .. import baselines, compare_pictures, evenings_picture, frontier_picture
from . import Writer

NAMES = ("balance-paths", "rates", "heatmaps", "per-hour-ruin", "frontier", "broke-by-session")


class Pictures(Writer):
    listed = "pictures"

    def wanted(self, args):
        return not args.no_pictures

    def write(self, results, folder, written):
        drawn = draw(results, folder)
        if results.bankroll_words is not None:  # played in evenings
            entries = [(results.chosen.label(s), found.evenings) for s, found in results.keyed]
            drawn["broke-by-session"] = evenings_picture.broke_by_session(entries, results.bankroll_words,
                                                                          folder / "broke-by-session.png")
        return drawn


def draw(results, folder):
    """{name: path} of the pictures of the settings' figures, in the order they are drawn."""
    chosen, keyed, best = results.chosen, results.keyed, results.best
    labelled = [(chosen.label(settings), found) for settings, found in keyed]
    contenders = {label for (label, _), compared in zip(labelled, results.versus) if compared.contender}
    better = {label for (label, _), compared in zip(labelled, results.versus) if compared.shown_better}
    currency = chosen.base.currency if len(chosen.values["currency"]) == 1 else "money"
    drawn = {}
    if results.pictured:
        marks = all(len(chosen.values[f]) == 1 for f in ("balance", "goal", "max_loss"))
        bands = [(chosen.label(settings), results.bands[settings]) for settings, _ in keyed]
        if all(found is not None for _, found in bands):  # a selection keeps none
            drawn["balance-paths"] = compare_pictures.balance_paths(bands, chosen.base, marks,
                                                                    folder / "balance-paths.png", currency)
        drawn["rates"] = compare_pictures.rates(labelled, folder / "rates.png")
    else:
        by_settings = {settings: found for settings, found in keyed if not baselines.is_baseline(settings)}
        drawn["heatmaps"] = compare_pictures.heatmaps(chosen, by_settings, best, folder / "heatmaps.png", currency,
                                                      results.money[0])
    # past a few settings per-hour-ruin numbers the frontier, as frontier.png does, beside the best
    on = {label for (label, _), inside in zip(labelled, results.frontier.on) if inside}
    drawn["per-hour-ruin"] = compare_pictures.per_hour_against_ruin(
        labelled, chosen.label(best), folder / "per-hour-ruin.png", currency, contenders, results.money[1], better,
        marked=lambda label, _: label in on, marked_as="frontier setting")
    if len(keyed) > 1:
        drawn["frontier"] = frontier_picture.frontier(labelled, chosen.label(best), results.frontier,
                                                      folder / "frontier.png", currency,
                                                      any(baselines.is_baseline(s) for s, _ in keyed))
    return drawn

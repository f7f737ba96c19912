"""The installed page in a real browser: choosing the strategy shows and requires
its two settings, choosing another hides and clears them."""

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from browser_support import browser  # noqa: F401 (fixture)
from test_installer import app_folder, import_installer


def test_choosing_the_strategy_shows_and_requires_its_settings(tmp_path, browser):
    folder = app_folder(tmp_path)
    assert import_installer(folder) == []
    browser.get((folder / "index.html").as_uri())

    strategy = Select(browser.find_element(By.ID, "option_menu_strategy"))
    containers = [browser.find_element(By.ID, i) for i in ("groups-Sorvane-container-group", "Sorvane_Prog_container")]
    groups = browser.find_element(By.ID, "Sorvane_nb_groups")
    prog = browser.find_element(By.ID, "Sorvane_prog")
    form = browser.find_element(By.ID, "strategy_form")

    def valid():
        return browser.execute_script("return arguments[0].checkValidity();", form)

    def required():
        # The attribute as the script set it (the driver reports boolean attributes as "true").
        return [browser.execute_script("return arguments[0].getAttribute('required');", f) for f in (groups, prog)]

    assert [c.is_displayed() for c in containers] == [False, False]

    strategy.select_by_value("Sorvane")
    assert [c.is_displayed() for c in containers] == [True, True]
    assert required() == ["required", "required"]
    assert not valid()
    groups.send_keys("3")
    Select(prog).select_by_value("Sorvane Martingale")
    assert valid()

    strategy.select_by_value("Flat")
    assert [c.is_displayed() for c in containers] == [False, False]
    assert required() == [None, None]
    assert [f.get_property("value") for f in (groups, prog)] == ["", ""]
    assert valid()

    # The host's own toggle still runs beside the new one.
    strategy.select_by_value("Parvell")
    assert browser.find_element(By.ID, "drovalin_container").is_displayed()
    assert [c.is_displayed() for c in containers] == [False, False]

// The four blocks the install adds to the host's page files, and the anchors
// they go after. The module keeps each block as a global named code1 to code4,
// in this order. Every block starts and ends with a line feed; keep every space,
// trailing ones included: the blocks go into the pages byte for byte.
#pragma once

namespace installer::blocks {

// The strategy's option in the page's strategy drop-down.
inline constexpr char strategy_option[] =
    "\n"
    "                                            <option value=\"Sorvane\">Sorv</option>\n";

// The strategy's two settings fields. The outer div of the group-count field is
// left open: the page line copied after the block closes it.
inline constexpr char settings_fields[] =
    "\n"
    "                                    <div id=\"Sorvane_Prog_container\" class=\"hidden\">\n"
    "                                        <select id=\"Sorvane_prog\" name=\"Sorvane_prog\">\n"
    "                                            <option value=\"\" disabled selected>Select a progression:</option>\n"
    "                                            <option value=\"Sorvane Martingale\">Martingale</option>\n"
    "                                            <option value=\"Sorvane DAlembert\">D'Alembert</option>\n"
    "                                        </select>\n"
    "                                    </div>  \n"
    "\n"
    "                                    <div id=\"groups-Sorvane-container-group\" class=\"hidden\">\n"
    "                                        <div class=\"input-row\">\n"
    "                                            <div id=\"groups_Sorvane_container\" class=\"input-row\">\n"
    "                                                <input type=\"number\" id=\"Sorvane_nb_groups\" "
    "name=\"Sorvane_nb_groups\" placeholder=\"Wait for n unique groups to hit\" min=\"1\">\n"
    "                                            </div>\n"
    "                                        </div>\n";

// Runs the new toggle function right after the host's own one.
inline constexpr char toggle_call[] =
    "\n"
    "toggleQuellixOptions();\n";

// Shows, hides and requires the settings fields. It ends inside the else branch:
// the three script lines copied after the block close the branch, the listener
// call and the function.
inline constexpr char toggle_function[] =
    "\n"
    "function toggleQuellixOptions() {\n"
    "    var strategyDropdown = document.getElementById('option_menu_strategy');\n"
    "    var SorvaneOptions = document.getElementById('groups-Sorvane-container-group'); \n"
    "    var SorvaneMenu = document.getElementById('Sorvane_nb_groups'); \n"
    "    var SorvaneProgOptions = document.getElementById('Sorvane_Prog_container');\n"
    "    var SorvaneProg = document.getElementById('Sorvane_prog');\n"
    "\n"
    "    // Event listener for strategy selection\n"
    "    strategyDropdown.addEventListener('change', function () {\n"
    "        if (this.value === 'Sorvane') {\n"
    "            SorvaneOptions.classList.remove('hidden'); \n"
    "            SorvaneMenu.setAttribute('required', 'required');\n"
    "            SorvaneProgOptions.classList.remove('hidden'); \n"
    "            SorvaneProg.setAttribute('required', 'required');\n"
    "        } else {\n"
    "            SorvaneOptions.classList.add('hidden'); \n"
    "            SorvaneMenu.removeAttribute('required'); \n"
    "            SorvaneMenu.value = \"\"; \n"
    "            SorvaneProgOptions.classList.add('hidden'); \n"
    "            SorvaneProg.removeAttribute('required'); \n"
    "            SorvaneProg.value = \"\"; \n";

// The anchors, one per edit. Their spaces are part of them: the option line must
// have one space after its closing tag, the input line at least 40 spaces before it.
inline constexpr char anchor_option[] = "<option value=\"Parvell\">Parvell</option> ";
inline constexpr char anchor_input[] =
    "                                        "
    "<input type=\"number\" id=\"drovalin_center_input\" name=\"drovalin_center\" "
    "placeholder=\"Your lucky number\" min=\"1\" max=\"36\">";
inline constexpr char anchor_call[] = "toggleOmbrelOptions();";
inline constexpr char anchor_clear[] = "drovalinInput.value = \"\";";

}  // namespace installer::blocks

// Shows the settings of the strategy chosen in the drop-down.

function toggleOmbrelOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var drovalinOptions = document.getElementById('drovalin_container');
    var drovalinInput = document.getElementById('drovalin_center_input');

    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Parvell') {
            drovalinOptions.classList.remove('hidden');
            drovalinInput.setAttribute('required', 'required');
        } else {
            drovalinOptions.classList.add('hidden');
            drovalinInput.removeAttribute('required');
            drovalinInput.value = "";
        }
    });
}

toggleOmbrelOptions();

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

function toggleQuellixOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var SorvaneOptions = document.getElementById('groups-Sorvane-container-group'); 
    var SorvaneMenu = document.getElementById('Sorvane_nb_groups'); 
    var SorvaneProgOptions = document.getElementById('Sorvane_Prog_container');
    var SorvaneProg = document.getElementById('Sorvane_prog');

    // Event listener for strategy selection
    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Sorvane') {
            SorvaneOptions.classList.remove('hidden'); 
            SorvaneMenu.setAttribute('required', 'required');
            SorvaneProgOptions.classList.remove('hidden'); 
            SorvaneProg.setAttribute('required', 'required');
        } else {
            SorvaneOptions.classList.add('hidden'); 
            SorvaneMenu.removeAttribute('required'); 
            SorvaneMenu.value = ""; 
            SorvaneProgOptions.classList.add('hidden'); 
            SorvaneProg.removeAttribute('required'); 
            SorvaneProg.value = ""; 
        }
    });
}

toggleOmbrelOptions();
toggleQuellixOptions();

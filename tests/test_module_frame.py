import Sorvane


def test_loads_with_stand_in_host():
    assert Sorvane.Tarvix.__name__ == "Tarvix"

import quorvel_model
from quorvel_model import _qvm


def test_version():
    assert _qvm.__version__ == "0.6.3"
    assert quorvel_model.__version__ == "0.6.3"

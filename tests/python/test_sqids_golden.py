"""The golden codes of the C++ encoder test agree with the reference `sqids` package."""
import pathlib
import re

import pytest

sqids = pytest.importorskip("sqids")

TABLE = pathlib.Path(__file__).resolve().parents[1] / "cpp" / "test_sqids.cpp"


def _section(text, name):
    return text.split(f"// GOLDEN-{name}-BEGIN")[1].split(f"// GOLDEN-{name}-END")[0]


def test_single_number_codes_match_reference():
    text = TABLE.read_text()
    rows = re.findall(r'\{(\d+)u, "([^"]*)"\}', _section(text, "ONE"))
    assert len(rows) > 30
    encoder = sqids.Sqids()
    for number, code in rows:
        assert encoder.encode([int(number)]) == code, number


def test_list_codes_match_reference():
    text = TABLE.read_text()
    rows = re.findall(r'\{\{([^}]*)\}, "([^"]*)"\}', _section(text, "MANY"))
    assert rows
    encoder = sqids.Sqids()
    for numbers, code in rows:
        values = [int(x.strip().rstrip("u")) for x in numbers.split(",")]
        assert encoder.encode(values) == code


def test_table_covers_word_list_hits():
    plain = sqids.Sqids(blocklist=set())
    encoder = sqids.Sqids()
    rows = re.findall(r'\{(\d+)u, "([^"]*)"\}', _section(TABLE.read_text(), "ONE"))
    hits = [n for n, _ in rows if plain.encode([int(n)]) != encoder.encode([int(n)])]
    assert len(hits) >= 5

"""The type objects STRING, BINARY, NUMBER, DATETIME and ROWID."""
import pytest

import oracle

CONTENTS = {
    "STRING": [(101, "Char"), (102, "Varchar2"), (103, "NChar"), (104, "NVarchar2"), (122, "Long"),
               (118, "Clob"), (119, "NClob"), (121, "CFile")],
    "BINARY": [(123, "Raw"), (124, "LongRaw"), (117, "Blob"), (120, "BFile")],
    "NUMBER": [(105, "Number"), (106, "Integer"), (107, "Float"), (108, "BinaryFloat"), (109, "BinaryDouble")],
    "DATETIME": [(111, "Date"), (112, "TimeStamp"), (113, "Time Stamp With Time Zone"),
                 (114, "Time Stamp With Local Time Zone")],
    "ROWID": [(125, "RowID"), (126, "URowID")],
}


@pytest.mark.parametrize("name", list(CONTENTS))
def test_contents(name):
    t = getattr(oracle, name)
    assert t.name == name
    assert list(t) == CONTENTS[name]
    assert len(t) == len(CONTENTS[name])
    assert t.values == dict(CONTENTS[name])
    assert str(t) == str(dict(CONTENTS[name]))
    for i, pair in enumerate(CONTENTS[name]):
        assert t[i] == pair


def test_containment():
    assert 102 in oracle.STRING and 105 not in oracle.STRING
    assert "Varchar2" in oracle.STRING and "VARCHAR2" not in oracle.STRING
    assert 105 in oracle.NUMBER


@pytest.mark.parametrize("value", [2.5, True, None, b"Varchar2", (102,)])
def test_containment_of_other_kinds(value):
    with pytest.raises(oracle.NotSupportedError, match="^incorrect argument type$"):
        value in oracle.NUMBER


@pytest.mark.parametrize("index", [2, 100, -3])
def test_index_out_of_range(index):
    with pytest.raises(IndexError, match="^index out of range$"):
        oracle.ROWID[index]


def test_negative_index_counts_from_the_end():
    assert oracle.ROWID[-1] == (126, "URowID")


def test_identity_comparison():
    assert (oracle.STRING == 102) is False
    assert oracle.STRING == oracle.STRING and oracle.STRING != oracle.NUMBER


def test_read_only():
    with pytest.raises(AttributeError):
        oracle.STRING.name = "x"
    with pytest.raises(AttributeError):
        oracle.STRING.values = {}

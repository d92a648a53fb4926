"""The verdict on one case of a check's test (check_rooms_test.py,
check_room_symbols_test.py): the check ran and reported; it should have
failed with every expected fragment in its report, or passed when none is
expected."""


def case_holds(name, code, report, expected):
    """True when the case holds; otherwise prints what went wrong and the report."""
    wrong = []
    if expected and code == 0:
        wrong.append("passed")
    if not expected and code != 0:
        wrong.append("failed")
    wrong += [f"does not report: {e}" for e in expected if e not in report]
    if wrong:
        print(f"{name}: {'; '.join(wrong)}\n{report}")
    return not wrong

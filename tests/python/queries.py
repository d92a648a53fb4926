"""Reading helpers the tests share."""


def rows_of(cursor, sql):
    """Every row `sql` gives, fetched one at a time as a program would."""
    cursor.execute(sql)
    rows = []
    row = cursor.fetchone()
    while row is not None:
        rows.append(row)
        row = cursor.fetchone()
    return rows

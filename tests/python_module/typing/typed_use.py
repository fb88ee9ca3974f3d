"""A program typed against the module's stubs: mypy --strict finds nothing."""
import datetime

import oracle


def names(connectstring: str) -> list[str]:
    conn = oracle.connect(connectstring)
    try:
        cur = conn.cursor()
        cur.execute("select id, name from emp where id > :id", {"id": 1})
        cur.executemany("insert into emp values (:1, :2)", [(1, "a"), (2, "b")])
        out: list[str] = []
        for entry in cur.description or ():
            name: str = entry.name
            code: int = entry[1]
            out.append(f"{name}:{code}:{entry.null_ok}")
        for row in cur:
            out.append(str(row[0]))
        one = cur.fetchone()
        many = cur.fetchmany(10) + cur.fetchall()
        out.append(repr((one, many, cur.rowcount, cur.rownumber)))
        cur.addtypecast(oracle.NUMBER, str)
        conn.commit()
        return out
    except oracle.OperationalError as e:
        return [e.error_code]
    finally:
        conn.close()


ids = [type_id for type_id, _ in oracle.NUMBER] + [oracle.STRING[0][0]]
stamp: datetime.datetime = oracle.Timestamp(2020, 1, 2, 3, 4, 5.5)
data: bytes | None = oracle.Binary(b"x").value
oracle.connection_pool.max_size = 10

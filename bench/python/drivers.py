"""How each compared driver reaches the test server: python-oracledb in thin
mode, and this project's module `oracle` in Direct mode (no client library).

Both use the same SQL text with named binds (":name"), which both accept.
"""
import importlib

USER, PASSWORD, SERVICE = "bench", "bench", "FREEPDB1"


class Driver:
    name = ""
    module_name = ""

    def __init__(self):
        self.module = importlib.import_module(self.module_name)

    def connect(self, port):
        raise NotImplementedError

    def version(self):
        return getattr(self.module, "__version__", getattr(self.module, "version", "?"))


class OracledbThin(Driver):
    name = "python-oracledb thin"
    module_name = "oracledb"

    def connect(self, port):
        return self.module.connect(user=USER, password=PASSWORD, dsn=f"127.0.0.1:{port}/{SERVICE}")

    def tune(self, cursor, arraysize):
        cursor.arraysize = arraysize
        cursor.prefetchrows = arraysize


class OracleDirect(Driver):
    name = "oracle (Direct)"
    module_name = "oracle"

    def connect(self, port):
        return self.module.connect(Direct=True, Host="127.0.0.1", Port=port, ServiceName=SERVICE,
                                   UserName=USER, Password=PASSWORD)

    def tune(self, cursor, arraysize):
        cursor.arraysize = arraysize


DRIVERS = {"oracledb": OracledbThin, "oracle": OracleDirect}

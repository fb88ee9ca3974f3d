// The Oracle texts of the docstring table: the module's description and
// the doc of connect(), installed when the library is loaded.
#include "python_module/Python_Consts.h"

namespace kw {

namespace {

const char* const kModuleDescription =
    "A Python Database API 2.0 module for Oracle Database, built for CPython 3.11\n"
    "on Linux.\n"
    "\n"
    "In Direct mode it connects over TCP/IP with no Oracle client library: it\n"
    "speaks Oracle Net itself, with Oracle's native network encryption and data\n"
    "integrity, through SOCKS and HTTP proxies or an HTTP tunnel script on a web\n"
    "server. Without Direct mode it uses the Oracle client library installed on\n"
    "the machine (the file named by OCIDLL, else libclntsh.so).";

const char* const kConnectDoc =
    "Creates a connection to the database server.\n"
    "\n"
    "SYNTAX\n"
    "    connect(connection string|connection parameters)\n"
    "\n"
    "ARGUMENTS\n"
    "    connection string: text of the form \"parameter=value;parameter=value\";\n"
    "    a value holding ; or = is written in double quotes (\"a;b\")\n"
    "    connection parameters: the same parameters as keyword arguments\n"
    "\n"
    "CONNECTION PARAMETERS\n"
    "    Direct: True or False (default False): connect without a client library\n"
    "    Host: the server's host name or address\n"
    "    HomeName: the Oracle home to use (when Direct is False)\n"
    "    Port: the listener's port (default 1521)\n"
    "    ServiceName: the database service name (when Direct is True)\n"
    "    SID: the database SID (when Direct is False)\n"
    "    UserName: the user name\n"
    "    Password: the user's password\n"
    "    ConnectMode: Normal (default), SysOper, SysDBA, SysASM, SysBkp, SysDG or\n"
    "    SysKM\n"
    "    Schema: the schema the session starts in\n"
    "\n"
    "RETURN VALUE\n"
    "    A connection object.";

const bool kOracleDocsInstalled = [] {
  SetDocString(dsModule, kModuleDescription);
  SetDocString(dsConnect, kConnectDoc);
  return true;
}();

}  // namespace

}  // namespace kw

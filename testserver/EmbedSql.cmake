# Writes OUT, a C++ source whose BootstrapSql() returns the files IN
# (a ;-list) one after another.
set(_text "// Made from the files of testserver/sql at build time.\n#include \"Bootstrap.h\"\n\nnamespace tsrv {\n\nconst std::string& BootstrapSql() {\n    static const std::string text =\n")
foreach(_f ${IN})
  file(READ ${_f} _body)
  string(APPEND _text "        R\"tsrvsql(${_body})tsrvsql\"\n")
endforeach()
string(APPEND _text "        ;\n    return text;\n}\n\n}  // namespace tsrv\n")
file(WRITE ${OUT}.tmp "${_text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)

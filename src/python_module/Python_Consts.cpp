/*
 * Holds the help texts of the module's Python types, functions and attributes, and sets the number
 * and date formats of the binding. On first use, Table runs each kDocs entry through Compose,
 * which joins its sections into one text with CR LF line ends, and stores it under the entry's
 * number. DocString then hands out pointers into that table, and SetDocString can replace single
 * texts. Separately from this, a static initialiser copies BindingFormatSettings over the
 * process-wide default format settings, so it affects all code that reads those defaults.
 */
#include "python_module/Python_Consts.h"

#include <array>
#include <mutex>

namespace kw {

namespace {

// One entry: summary, then the sections that apply. Bodies are indented
// by four blanks; lines end in CR LF once installed.
struct DocSpec {
  // The slot in the table that DocString reads, so it is part of the contract with the callers' ds
  // constants. Numbers may have gaps, such as 9 or 22; those slots stay empty and count as not
  // set.
  int index;
  // The one text that must not be null, because Compose passes it to CrLf unchecked. The four
  // fields after it may be null, which leaves out their section together with its title.
  const char* summary;
  const char* syntax;
  const char* arguments;
  const char* returns;
  const char* remarks;
};

// Treats the closing NUL like a line feed, so the last line is written out before the loop ends.
// For example, "a\nb" gives "    a\r\n    b\r\n". An empty body still gives one line of four
// blanks and a line end.
std::string Indented(const char* body) {
  std::string out;
  std::string line;
  for (const char* p = body;; ++p) {
    if (*p == '\n' || *p == '\0') {
      out += "    " + line + "\r\n";
      line.clear();
      if (*p == '\0') break;
    } else {
      line += *p;
    }
  }
  return out;
}

// Expects bare line feeds: each one gains a CR whatever stands before it, so a text that already
// has CR LF would end up with CR CR LF. Unlike Indented, it adds no blanks and no line end after
// the last line.
std::string CrLf(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n')
      out += "\r\n";
    else
      out += *p;
  }
  return out;
}

// Entry 13 shows the layout: the summary "Commits the current transaction.", a blank line, SYNTAX,
// the indented "commit()", a blank line, RETURN VALUE and the indented "None.". Its arguments and
// remarks are null, so those titles do not appear. The sections come out in the order of the calls
// below.
std::string Compose(const DocSpec& d) {
  std::string out = CrLf(d.summary);
  auto section = [&out](const char* title, const char* body) {
    if (!body) return;
    // The first CR LF ends the line before, which has no line end of its own, and the second makes
    // the blank line.
    out += "\r\n\r\n";
    out += title;
    out += "\r\n";
    std::string b = Indented(body);
    // Indented ends its result with CR LF even for an empty body, so there are always two
    // characters to cut. Keeping them would put a second blank line before the next title.
    b.resize(b.size() - 2);  // no line break after the last line
    out += b;
  };
  section("SYNTAX", d.syntax);
  section("ARGUMENTS", d.arguments);
  section("RETURN VALUE", d.returns);
  section("REMARKS", d.remarks);
  return out;
}

// The order of the entries does not matter, as each is stored by its number; if a number were
// repeated, the later entry would win. Adjacent string literals join into one field, which is how
// the long texts are split over lines. A comma lost between two fields therefore still compiles:
// the two texts merge, the later ones move up one field and the last becomes null. Write line
// breaks as a plain \n, since Compose adds the CR.
const DocSpec kDocs[] = {
    {2, "Creates an object that holds a date value.", "Date(year, month, day)",
     "year: the year (1..9999)\nmonth: the month (1..12)\nday: the day of the month", "A datetime.date object.",
     nullptr},
    {3, "Creates an object that holds a time value.", "Time(hour, minute, second[, timezone])",
     "hour: the hour (0..23)\nminute: the minute (0..59)\nsecond: the second, a float; its fraction gives the\n"
     "microseconds (rounded; a fraction that rounds to a whole second carries over)\n"
     "timezone: an optional datetime.tzinfo object",
     "A datetime.time object.", nullptr},
    {4, "Creates an object that holds a timestamp value.",
     "Timestamp(year, month, day[, hour[, minute[, second[, timezone]]]])",
     "year, month, day: the date\nhour, minute: the time of day (0 when omitted)\n"
     "second: the second, a float (0 when omitted)\ntimezone: an optional datetime.tzinfo object",
     "A datetime.datetime object.", nullptr},
    {5, "Creates an object that holds a date value from the given ticks value\n(number of seconds since the epoch).",
     "DateFromTicks(ticks)", "ticks: seconds since 1970-01-01 00:00:00 UTC", "A datetime.date object.",
     "The date is the local date at that instant, with the zone's offset in force\nat that instant."},
    {6, "Creates an object that holds a time value from the given ticks value (number\nof seconds since the epoch).",
     "TimeFromTicks(ticks)", "ticks: seconds since 1970-01-01 00:00:00 UTC", "A datetime.time object.",
     "The time is the local time of day at that instant, with microseconds."},
    {7, "Creates an object that holds a timestamp value from the given ticks value\n(number of seconds since the epoch).",
     "TimestampFromTicks(ticks)", "ticks: seconds since 1970-01-01 00:00:00 UTC", "A datetime.datetime object.",
     "The result is the local date and time at that instant, with microseconds."},
    {8, "Creates an object that holds binary data.", "Binary(value)",
     "value: a bytes-like object, or a str (its UTF-8 bytes up to the first NUL)", "A binary object.", nullptr},
    {10, "Represents a session with the database server.", "connect(...)", nullptr, nullptr,
     "Connection objects are created by the connect() function. A connection\n"
     "holds its cursors; closing it closes them and rolls back uncommitted work."},
    {11, "Closes the connection.", "close()", nullptr, "None.",
     "Closes every cursor of the connection, rolls back uncommitted work and ends\n"
     "the session or returns it to its pool."},
    {12, "Creates a new cursor object that uses the connection.", "cursor([name])",
     "name: an optional cursor name; a named cursor can be executed once", "A cursor object.", nullptr},
    {13, "Commits the current transaction.", "commit()", nullptr, "None.", nullptr},
    {14, "Rolls back the current transaction.", "rollback()", nullptr, "None.", nullptr},
    {15, "The identity of the server session of the connection.", nullptr, nullptr,
     "An int, or None when there is no session.", nullptr},
    {16, "Whether the session was taken from a connection pool.", nullptr, nullptr,
     "A bool, or None after close.", nullptr},
    {17, "The pool id that the connection uses.", nullptr, nullptr, "An int, or None after close.", nullptr},
    {18, "The connect string the connection was made with.", nullptr, nullptr, "A str.",
     "Password values are shown as ***."},
    {19, "The autocommit mode of the connection.", nullptr, nullptr, "A bool.",
     "When True every statement is committed as it runs. Setting it to True\n"
     "commits an open transaction."},
    {20, "Adds a data type cast rule for the columns fetched through the connection.",
     "addtypecast(database_types, python_type)\naddtypecast(column_names, python_type)\naddtypecast(dict)",
     "database_types: a database type id, a type object or a sequence of them\n"
     "column_names: a column name or a sequence of them\n"
     "python_type: a Python type (int, float, str, bytes, binary, datetime.date,\n"
     "datetime.time, datetime.datetime, bool) or an int, the length of a str\n"
     "dict: column names or type ids mapped to their Python types",
     "None.", nullptr},
    {21, "Removes the data type cast rules of the connection.", "cleartypecast()", nullptr, "None.", nullptr},
    {24, "Runs statements and fetches their results.", "connection.cursor([name])", nullptr, nullptr,
     "Cursor objects are created by the cursor() method of a connection."},
    {25, "Sets the sizes or types of the parameters of the following executions.",
     "setinputsizes(size, ...)\nsetinputsizes((size, ...))",
     "size: None, an int (a str parameter of at least that size) or a Python type", "None.", nullptr},
    {27, "Prepares and executes a statement.", "execute(operation[, parameters])\nexecute(operation, value, ...)",
     "operation: the SQL statement or PL/SQL block\n"
     "parameters: a sequence (by position) or a dict (by name) of values", "The cursor.", nullptr},
    {28, "Executes a statement for every parameter row of a sequence.", "executemany(operation, seq_of_parameters)",
     "operation: the SQL statement or PL/SQL block\nseq_of_parameters: a sequence of rows of parameters",
     "The cursor.", "All rows are sent as one array execution."},
    {29, "Closes the cursor.", "close()", nullptr, "None.", nullptr},
    {30, "Fetches the next row of the result.", "fetchone()", nullptr, "A tuple, or None at the end.", nullptr},
    {31, "Fetches the next rows of the result.", "fetchmany([size])",
     "size: the number of rows (default: arraysize)", "A list of tuples; empty at the end.", nullptr},
    {32, "Fetches all remaining rows of the result.", "fetchall()", nullptr, "A list of tuples.", nullptr},
    {33, "The number of rows of the result, or of rows the last statement changed.", nullptr, nullptr,
     "An int; -1 when unknown.", nullptr},
    {34, "The row id of the last changed row.", nullptr, nullptr, "None.", nullptr},
    {35, "The default number of rows that fetchmany() returns.", nullptr, nullptr, "An int.", nullptr},
    {36, "The descriptions of the result's columns.", nullptr, nullptr,
     "A tuple of description objects, or None.", nullptr},
    {37, "The 0-based index of the next row of the result.", nullptr, nullptr, "An int, or None.", nullptr},
    {38, "Fetches the next row of the result.", "next()", nullptr, "A tuple.",
     "Raises StopIteration at the end of the result."},
    {39, "Moves the position in the result.", "scroll(value[, mode])",
     "value: the row offset or index\nmode: 'relative' (default) or 'absolute'", "The cursor.",
     "Raises IndexError when the target row does not exist."},
    {40, "Does nothing; present for compatibility.", "setoutputsize(size[, column])", nullptr, "None.", nullptr},
    {41, "The connection the cursor belongs to.", nullptr, nullptr, "A connection object.", nullptr},
    {42, "Calls a stored procedure.", "callproc(procname[, parameters])\ncallproc(procname, value, ...)",
     "procname: the name of the procedure\nparameters: a sequence or dict of its parameter values",
     "A tuple of the parameter values after the call, or None.", nullptr},
    {43, "Adds a data type cast rule for the columns fetched through the cursor.",
     "addtypecast(database_types, python_type)\naddtypecast(column_names, python_type)\naddtypecast(dict)",
     "See connection.addtypecast().", "None.", nullptr},
    {44, "Removes the data type cast rules of the cursor.", "cleartypecast()", nullptr, "None.", nullptr},
    {47, "This exception is raised for important warnings like data truncations while\ninserting. "
         "It is a subclass of Exception.",
     nullptr, nullptr, nullptr, nullptr},
    {48, "This exception is the base class of all error exceptions. You can use\n"
         "it to catch all errors with one except statement. It is a subclass of Exception.",
     nullptr, nullptr, nullptr, nullptr},
    {49, "This exception is raised for errors that are related to the database interface\n"
         "rather than the database itself. It is a subclass of Error.",
     nullptr, nullptr, nullptr, nullptr},
    {50, "This exception is raised for errors that are related to the database.\nIt is a subclass of Error.",
     nullptr, nullptr, nullptr, nullptr},
    {51, "This exception is raised for errors caused by issues with the processed data\n"
         "like division by zero or a numeric value out of range. It is a subclass of\nDatabaseError.",
     nullptr, nullptr, nullptr, nullptr},
    {52, "This exception is raised for errors that are related to the database operation\n"
         "and not necessarily under the control of the programmer. The attribute\n"
         "error_code holds the server's error code. It is a subclass of DatabaseError.",
     nullptr, nullptr, nullptr, nullptr},
    {53, "This exception raised when the relational integrity of the database\n"
         "is affected, e.g. a foreign key check fails. It is a subclass of DatabaseError.",
     nullptr, nullptr, nullptr, nullptr},
    {54, "This exception is raised when the database encounters an internal error,\n"
         "e.g. the cursor is not valid anymore. It is a subclass of DatabaseError.",
     nullptr, nullptr, nullptr, nullptr},
    {55, "This exception is raised for programming errors, for example, table not found\n"
         "or a wrong number of parameters. It is a subclass of DatabaseError.",
     nullptr, nullptr, nullptr, nullptr},
    {56, "This exception is raised when a method or database API isn't supported\n"
         "by the database. It is a subclass of DatabaseError.",
     nullptr, nullptr, nullptr, nullptr},
    {61, "Holds binary data.", "binary(value)",
     "value: a bytes-like object, or a str (its UTF-8 bytes up to the first NUL)", "A binary object.",
     "A binary object exports its bytes through the read-only buffer protocol and\n"
     "compares equal to str, bytes and binary objects with the same bytes."},
    {62, "The bytes held by the object.", nullptr, nullptr, "A bytes object, or None.", nullptr},
    {67, "Describes one column of a result.", nullptr, nullptr, nullptr,
     "A description is also a sequence of its seven items: name, type_code,\n"
     "display_size, internal_size, precision, scale, null_ok."},
    {68, "The column name.", nullptr, nullptr, "A str.", nullptr},
    {69, "The database type id of the column.", nullptr, nullptr, "An int.",
     "Compare it with the type objects STRING, BINARY, NUMBER, DATETIME and ROWID."},
    {70, "The display size of the column.", nullptr, nullptr, "An int, or None.", nullptr},
    {71, "The size in bytes the column's values use.", nullptr, nullptr, "An int.", nullptr},
    {72, "The precision of a decimal column.", nullptr, nullptr, "An int, or None.", nullptr},
    {73, "The scale of a decimal column.", nullptr, nullptr, "An int, or None.", nullptr},
    {74, "Whether the column accepts NULL.", nullptr, nullptr, "A bool.", nullptr},
    {75, "Type objects are used to establish type correspondence between the type_code\n"
         "of a column description and the Python types.",
     nullptr, nullptr, nullptr,
     "STRING: character columns\nBINARY: binary columns\nNUMBER: numeric columns\n"
     "DATETIME: date and time columns\nROWID: row id columns\n"
     "A type object is a sequence of (id, name) pairs; `x in T` tests an id or a\n"
     "type name. Type objects can be given to addtypecast()."},
    {80, "The settings of session pooling.", "connection_pool[pool_id]", nullptr, nullptr,
     "oracle.connection_pool turns pooling on and holds the settings of pool 0;\n"
     "connection_pool[i] holds the settings of pool i (the connect string key\n"
     "PoolId selects it)."},
    {81, "Whether connections are taken from pools.", nullptr, nullptr, "A bool (default False).", nullptr},
    {82, "The pool id.", nullptr, nullptr, "An int.", nullptr},
    {83, "The minimum number of sessions a pool keeps.", nullptr, nullptr, "An int (default 0).", nullptr},
    {84, "The maximum number of sessions of a pool.", nullptr, nullptr, "An int (default 100).", nullptr},
    {85, "The lifetime of a pooled session in milliseconds (0: no limit).", nullptr, nullptr,
     "An int (default 0).", nullptr},
    {86, "Whether a pooled session is checked before it is handed out.", nullptr, nullptr,
     "A bool (default False).", nullptr},
};

// The installed texts, indexed by document number, with a flag beside each text. There is one
// instance, reached through Table.
struct DocTable {
  // Held by SetDocString while it changes a text and its flag, so that two writers cannot mix
  // their updates.
  std::mutex lock;
  std::array<std::string, kDocStringCount> texts;
  // Tells an installed text from an untouched slot, which DocString alone cannot do because both
  // may read as "". Nothing sets a flag back to false.
  std::array<bool, kDocStringCount> set{};
};

// The local static is built once, by the first caller, even when several threads arrive together.
// It also makes the table usable from static initialisers in other files, whatever order they run
// in. The object is never deleted, so pointers into it outlast static destruction at exit.
DocTable& Table() {
  static DocTable* table = [] {
    auto* t = new DocTable();  // process lifetime: docs are referenced by type objects
    for (const DocSpec& d : kDocs) {
      // The index is not checked here, so a new entry in kDocs needs a number below
      // kDocStringCount; raise that constant first when adding one at the end.
      t->texts[static_cast<size_t>(d.index)] = Compose(d);
      t->set[static_cast<size_t>(d.index)] = true;
    }
    return t;
  }();
  return *table;
}

// Starts from a copy of the process defaults, so a field not assigned below keeps the value it had
// at the first call. The assigned fields give numbers and dates one fixed form that does not
// depend on those defaults.
TFormatSettings MakeBindingFormatSettings() {
  TFormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ' ';
  fs.DateSeparator = '-';
  fs.ShortDateFormat = "yyyy-mm-dd";
  fs.TimeSeparator = ':';
  fs.LongTimeFormat = "hh:mm:ss";
  return fs;
}

// Installed over the process defaults when the library is loaded.
const bool kBindingSettingsInstalled = [] {
  // The right-hand side makes its own copy of the old defaults before they are overwritten, so the
  // fields that MakeBindingFormatSettings leaves alone keep their values. Static initialisers of
  // other files that run before this one still see the old defaults.
  DefaultFormatSettings() = BindingFormatSettings();
  // The value only gives the constant something to hold; the initialiser runs for its side effect.
  return true;
}();

}  // namespace

// The table owns the returned text, so the caller must not free it. The result is never null: an
// index out of range and a slot without a text both give "". SetDocString may free or rewrite the
// characters behind a pointer handed out earlier, so replace a text before DocString passes it to
// anything that keeps the pointer.
const char* DocString(int index) {
  if (index < 0 || index >= kDocStringCount) return "";
  return Table().texts[static_cast<size_t>(index)].c_str();
}

// Replaces the whole text, not one section: the new text gets CR LF line ends but no titles or
// indentation, so a caller who wants sections must write them out. An index out of range is
// ignored without an error, and the text is cut at its first NUL because it passes through c_str.
void SetDocString(int index, std::string text) {
  if (index < 0 || index >= kDocStringCount) return;
  DocTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.texts[static_cast<size_t>(index)] = CrLf(text.c_str());
  t.set[static_cast<size_t>(index)] = true;
}

// The range tests come first and stop the evaluation, so the array is not read with a bad index.
// An empty text given to SetDocString still counts as set.
bool IsDocStringSet(int index) {
  return index >= 0 && index < kDocStringCount && Table().set[static_cast<size_t>(index)];
}

// Built once at the first call and constant from then on: later changes to the process defaults do
// not reach it, so code that needs the binding's format can use it directly.
const TFormatSettings& BindingFormatSettings() {
  static const TFormatSettings settings = MakeBindingFormatSettings();
  return settings;
}

}  // namespace kw

// An INSERT ... VALUES (...) of the translated text made into one statement
// of many VALUES rows, each row its own parameters: n rows of binds go to
// PostgreSQL as one statement.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tsrv {

class MultiRowInsert {
public:
    // sql: PostgreSQL text with parameters $1..$n; only "INSERT INTO t
    // [(columns)] VALUES (...)" with nothing after the row (or the rowid
    // RETURNING the server adds) qualifies, its parameters all inside the
    // row, the row made of parameters, constants and casts only (a function
    // or subquery could read rows the statement inserts, which one statement
    // a row would see and one statement of all rows would not).
    MultiRowInsert(const std::string& sql, size_t params);
    bool Usable() const { return usable_; }
    // The table inserted into, as written.
    const std::string& Table() const { return table_; }
    // The statement for rows rows: the row's parameters numbered on by row.
    std::string Text(size_t rows) const;
    // Whether the row is its parameters $1..$n in order and nothing else:
    // then ArraysText() inserts the same rows from one array a parameter.
    bool ParamsInOrder() const { return paramsInOrder_; }
    // INSERT ... SELECT over the parameters' arrays taken element by element,
    // in order: one execution, not one a row, whatever the number of rows.
    std::string ArraysText() const;

private:
    bool usable_ = false;
    bool paramsInOrder_ = false;
    size_t params_ = 0;
    // head_ ends at the row's "(", insertHead_ before VALUES
    std::string head_, insertHead_, tail_, table_;
    // the row's text between its parameters, and each parameter's number
    std::vector<std::string> pieces_;
    std::vector<size_t> numbers_;
};

}  // namespace tsrv

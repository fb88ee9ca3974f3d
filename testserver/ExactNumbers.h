// NUMBER values with more significant digits than a double keeps (Oracle
// keeps up to 40). SQLite holds such a value as a double of its own: a double
// next to the value that no decimal of 15 digits converts to and that stands
// for no other decimal. Comparisons, ORDER BY, arithmetic and aggregates see
// a double within a few units in the last place of the value; the row
// encoder and the number texts give the decimal back exactly. A double and
// its negation stand for a decimal and its negation.
#pragma once
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tsrv {

// The double standing for a canonical decimal text ("-12345678901234567890.5",
// as DecodeNumber writes it); registered on first use.
double ExactNumberDouble(const std::string& canonical);

// The decimal text a double stands for; false when it stands for none.
bool ExactNumberText(double d, std::string& out);

// The NUMBER image of the decimal a double stands for (at most 22 bytes);
// 0 when it stands for none.
size_t ExactNumberImage(double d, uint8_t* out);

// Whether the 15-digit text of a double converts back to it.
bool IsShortDouble(double d);

// The registered decimals kept in a database file between runs (table
// ora_exact_numbers, created when missing).
void LoadExactNumbers(sqlite3* db);
void SaveExactNumbers(sqlite3* db);

// ora_number(text): a long numeric literal of the SQL text as its value.
void RegisterExactNumbers(sqlite3* db);

}  // namespace tsrv

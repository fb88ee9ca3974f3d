// Lexing speed of the SQL lexer over typical statements, in text mode and
// in stream mode, and the cost of the top-level clause helpers.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "base/KwSqlParser.h"

namespace {

// Whole statements are appended until the size is reached, so the result can exceed minBytes: the
// first statement has 164 bytes, so a request for 200 gives two. The running number makes the
// comment and bind name differ from one statement to the next.
std::string Statements(size_t minBytes) {
  std::string sql;
  for (int i = 0; sql.size() < minBytes; ++i) {
    sql += "SELECT e.empno, e.ename, d.dname /* row " + std::to_string(i) +
           " */ FROM emp e JOIN dept d ON e.deptno = d.deptno WHERE e.sal > :sal" +
           std::to_string(i) + " AND e.ename LIKE 'A%' -- note\nORDER BY e.ename DESC;\n";
  }
  return sql;
}

void BM_LexText(benchmark::State& state) {
  const std::string sql = Statements(static_cast<size_t>(state.range(0)));
  int64_t lexemes = 0;
  for (auto _ : state) {
    // A parser is used up by reading to lcEnd, so each pass needs a new one and its construction
    // is timed too.
    kw::TSQLParser p(sql);
    std::string text;
    while (p.GetNext(text) != kw::lcEnd) ++lexemes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sql.size()));
  state.counters["lexemes/s"] = benchmark::Counter(static_cast<double>(lexemes),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LexText)->Arg(200)->Arg(1 << 20);

void BM_LexStream(benchmark::State& state) {
  const std::string sql = Statements(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The stream is rebuilt for each pass because the lexer consumes it; copying the text into it
    // is therefore part of the measured time.
    std::istringstream in(sql);
    kw::TSQLParser p(in, -1, nullptr);
    std::string text;
    while (p.GetNext(text) != kw::lcEnd) {
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sql.size()));
}
BENCHMARK(BM_LexStream)->Arg(1 << 20);

void BM_AddWhereCondition(benchmark::State& state) {
  // The query already has a WHERE clause, a parenthesised condition and an ORDER BY, so the new
  // condition cannot simply be appended.
  const std::string sql =
      "SELECT e.empno, e.ename FROM emp e WHERE e.sal > 10 AND (e.comm IS NOT NULL) ORDER BY 1";
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kw::AddWhereCondition(sql, "1=0", kw::SQLParserClass(), false, "&"));
  }
}
BENCHMARK(BM_AddWhereCondition);

}  // namespace

BENCHMARK_MAIN();

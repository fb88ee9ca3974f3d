// A database of the test's own (in the cluster the tests share, or the
// process's private one) and a session of user TEST on it: Oracle SQL is
// translated and run as the server runs it.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialect/Dialect.h"
#include "dialect/ErrorMap.h"
#include "pg/Database.h"
#include "pg/PgValues.h"
#include "protocol/Values.h"

namespace tsrv {

class EngineFixture : public ::testing::Test {
protected:
    Database db_{""};
    DbSession s_{db_, "TEST", 1};

    // The rows of an Oracle query (at most limit), as values; the names of
    // its columns as describe gives them.
    std::vector<std::vector<SqlValue>> Rows(const std::string& sql, const std::vector<SqlValue>& binds = {},
                                            std::vector<std::string>* names = nullptr, size_t limit = 1000) {
        Plan plan = Translate(sql, TranslateContext{"TEST", nullptr});
        std::vector<PgParam> params;
        for (const SqlValue& v : binds) params.push_back(ParamOf(v, db_.TypeIds()));
        PgResult r = s_.Statement(plan.sql, params, !plan.isQuery);
        std::vector<std::vector<SqlValue>> rows;
        const int n = r.Fields();
        if (names)
            for (int c = 0; c < n; ++c) {
                const size_t k = static_cast<size_t>(c);
                names->push_back(k < plan.columnNames.size() && !plan.columnNames[k].empty() ? plan.columnNames[k]
                                                                                             : OracleName(PQfname(r.get(), c)));
            }
        for (int row = 0; row < r.Rows() && rows.size() < limit; ++row) {
            rows.emplace_back();
            for (int c = 0; c < n; ++c) {
                if (r.IsNull(row, c)) { rows.back().emplace_back(); continue; }
                rows.back().push_back(ValueOf(r.Value(row, c), static_cast<size_t>(r.Length(row, c)),
                                              KindOf(PQftype(r.get(), c), db_.TypeIds())));
            }
        }
        return rows;
    }

    // Runs an Oracle statement: DDL as the server runs it, DML and queries
    // in the session's transaction.
    void Run(const std::string& sql, const std::vector<SqlValue>& binds = {}) {
        Plan plan = Translate(sql, TranslateContext{"TEST", nullptr});
        if (plan.kind == Plan::Ddl) {
            s_.Ddl(plan.ddl);
            return;
        }
        Rows(sql, binds);
    }

    // The ORA code of a statement that fails (0 when it does not).
    int ErrorOf(const std::string& sql, const std::vector<SqlValue>& binds = {}) {
        try {
            Rows(sql, binds);
        } catch (const SqlError& e) {
            return e.code;
        }
        return 0;
    }

public:
    static std::optional<std::string> Text(const SqlValue& v) {
        if (v.IsNull()) return std::nullopt;
        EXPECT_EQ(v.kind, SqlValue::Text);
        return v.s;
    }
    // A number as its decimal text ("3.5", "-2", "0.1000000000000000000001").
    static std::optional<std::string> Decimal(const SqlValue& v) {
        if (v.IsNull()) return std::nullopt;
        if (v.kind == SqlValue::Int) return std::to_string(v.i);
        if (v.kind == SqlValue::Real) return std::to_string(v.d);
        Bytes img = EncodeNumber(v.s);
        return DecodeNumber(img.data(), img.size());
    }
};

}  // namespace tsrv

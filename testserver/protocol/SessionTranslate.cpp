// Statement texts translated for a session, through the translations kept
// for all sessions.
#include "protocol/Session.h"

#include <cctype>

namespace tsrv {

namespace {

// The schemas PostgreSQL looks names up in for the session (its temporary
// schema too, once it has one): what the catalog's answers depend on. ""
// when it cannot be read.
std::string SchemasOf(PgConn& pg) {
    try {
        PgResult r = pg.ExecKept(kSchemasSlot, kSchemasQuery, {});
        return r.Rows() == 1 && !r.IsNull(0, 0) ? r.Text(0, 0) : std::string();
    } catch (const PgFailure&) {
        return "";
    }
}

}  // namespace

namespace {

bool NamesSessionStats(const std::string& sql) {
    std::string upper(sql);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return upper.find("V$SESSTAT") != std::string::npos || upper.find("V$MYSTAT") != std::string::npos ||
           upper.find("V$TEMPORARY_LOBS") != std::string::npos;
}

}  // namespace

Plan Session::TranslateText(const std::string& sql) {
    Plan plan = TranslateOnce(sql);
    plan.readsSessionStats = NamesSessionStats(sql);
    return plan;
}

Plan Session::TranslateOnce(const std::string& sql) {
    if (!catalog_ || !dbs_) return Translate(sql, TranslateContext{userName_, catalog_.get()});
    PlanCache& plans = db_.Plans();
    const uint64_t epoch = db_.DdlEpoch();
    std::string schemas;
    Plan plan;
    if (plans.Has(userName_, sql, epoch)) {
        schemas = SchemasOf(dbs_->Pg());
        if (!schemas.empty() && plans.Find(userName_, schemas, sql, epoch, plan)) return plan;
    }
    catalog_->Reset();
    plan = Translate(sql, TranslateContext{userName_, catalog_.get()});
    // only a translation that asked the catalog is worth the schemas' read
    if (catalog_->Asked() && !catalog_->Failed()) {
        if (schemas.empty()) schemas = SchemasOf(dbs_->Pg());
        if (!schemas.empty()) plans.Keep(userName_, schemas, sql, epoch, plan);
    }
    return plan;
}

}  // namespace tsrv

/*
 * Releases what a cursor's query holds when it is closed, fails or is destroyed.
 */
#include "protocol/Cursor.h"

namespace tsrv {

Cursor::~Cursor() { CloseQuery(); }

void Cursor::CloseQuery() {
    if (!portal.empty() && db) {
        // An error from the close is swallowed, because the destructor comes through here and must
        // not throw.
        try {
            db->Close(portal);
        } catch (...) {
        }
    }
    portal.clear();
    gen.reset();
    ahead.buf.clear();
    aheadEnds.clear();
    aheadError.reset();
}

void Cursor::FailQuery() {
    CloseQuery();
    exhausted = true;
    failed = true;
    endUntold = false;
}

bool Cursor::HasLobColumns() const {
    for (const auto& t : columns)
        if (t.oraType == kClob || t.oraType == kBlob) return true;
    return false;
}

}  // namespace tsrv

/*
 * Holds the parts of the call port that add columns to a statement and make, keep or drop its
 * implicit results. A new result stays with its maker until KeepImplicitResult moves it into the
 * statement's children.
 */
#include "oracle/direct/OraNetStatementPort.h"

#include <memory>
#include <utility>

namespace kw {

TNetColumnParam& TNetStatement::TCallPort::AddColumn() {
  st_.columns_.push_back(std::make_unique<TNetColumnParam>(&st_));
  return *st_.columns_.back();
}

void TNetStatement::TCallPort::DropImplicitResults() {
  // The parent link goes first, so a child being destroyed no longer points back to this
  // statement.
  for (auto& c : st_.children_) c->parent_ = nullptr;
  st_.children_.clear();
}

std::unique_ptr<TNetStatement> TNetStatement::TCallPort::NewImplicitResult() {
  auto child = std::make_unique<TNetStatement>(st_.env_);
  child->parent_ = &st_;
  child->context_ = st_.context_;
  child->TakeSession();
  child->callMode_ = st_.callMode_;
  child->state_ = OCI_STMT_STATE_EXECUTED;
  return child;
}

void TNetStatement::TCallPort::KeepImplicitResult(std::unique_ptr<TNetStatement> child, int32_t cursorId) {
  child->cursorId_ = cursorId;
  // Replaces the call mode copied from the parent.
  child->callMode_ = ttc::callSeparate;
  st_.children_.push_back(std::move(child));
}

}  // namespace kw

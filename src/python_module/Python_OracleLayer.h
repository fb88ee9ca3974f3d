// What the module takes from the Oracle data-access layer at start-up: the
// converter manager its converters join, and the registry entries of the
// Oracle database types its type objects name.
#pragma once

namespace kw {

class TConverterManager;

// The process-wide converter manager of the Oracle connections' mapping
// rules.
TConverterManager& OracleConverterManager();
// Makes sure the Oracle database-type ids are in the type registry.
void EnsureOracleTypeInfos();

}  // namespace kw

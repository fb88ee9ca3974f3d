/*
 * Holds the single settings object, built with its defaults on first use.
 */
#include "oracle/direct/OraNetOptions.h"

namespace kw {

TDirectOptions& DirectOptions() {
  static TDirectOptions options;
  return options;
}

}  // namespace kw

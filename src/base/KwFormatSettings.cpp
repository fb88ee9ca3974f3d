/*
 * Holds the one settings object that callers share, built on first use.
 */
#include "base/KwFormatSettings.h"

namespace kw {

TFormatSettings& DefaultFormatSettings() {
  static TFormatSettings settings;
  return settings;
}

}  // namespace kw

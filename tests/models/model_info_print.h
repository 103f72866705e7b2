/*
 * Formats a catalogue record as one line of text, which GoogleTest finds by argument-dependent
 * lookup since the function shares the record's namespace.
 */
#pragma once
// Readable test failure output for catalogue records.

#include <ostream>

#include "models/model_info.h"

namespace tolvex::models {

inline void PrintTo(const ModelInfo& m, std::ostream* os) {
  *os << "{ID=\"" << m.ID << "\" Provider=\"" << m.Provider << "\" Channel=\"" << m.Channel
      << "\" Company=\"" << m.Company << "\" Description=\"" << m.Description << "\" Capabilities=";
  // A missing list prints as absent and an empty one as [], so a failure tells them apart.
  if (!m.Capabilities) {
    *os << "absent";
  } else {
    *os << "[";
    for (std::size_t i = 0; i < m.Capabilities->size(); ++i) {
      *os << (i ? "," : "") << (*m.Capabilities)[i];
    }
    *os << "]";
  }
  *os << "}";
}

}  // namespace tolvex::models

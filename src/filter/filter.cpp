/*
 * Decides whether a catalogue record meets the provider, channel and company criteria together,
 * where an empty criterion accepts any value and case is ignored.
 */
#include "filter/filter.h"

#include <string_view>

#include "platform/text/unicode.h"

namespace tolvex::filter {
namespace {

bool CriterionHolds(std::string_view criterion, std::string_view value) {
  return criterion.empty() || text::EqualFold(criterion, value);
}

}  // namespace

bool Matches(const models::ModelInfo& model, const Options& opts) {
  return CriterionHolds(opts.Provider, model.Provider) &&
         CriterionHolds(opts.Channel, model.Channel) && CriterionHolds(opts.Company, model.Company);
}

}  // namespace tolvex::filter

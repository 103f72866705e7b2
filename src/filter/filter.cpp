#include "filter/filter.h"

#include <string_view>

#include "platform/text/unicode.h"

namespace tolvex::filter {
namespace {

bool criterionHolds(std::string_view criterion, std::string_view value) {
  return criterion.empty() || text::EqualFold(criterion, value);
}

}  // namespace

bool Matches(const models::ModelInfo& model, const Options& opts) {
  return criterionHolds(opts.Provider, model.Provider) &&
         criterionHolds(opts.Channel, model.Channel) && criterionHolds(opts.Company, model.Company);
}

}  // namespace tolvex::filter

#pragma once

#include <optional>

namespace quenvaro {

// The "目标重复率" box beside the levels: "不设目标" first, then 0 % to 100 %, kept in the
// settings as target_percent. Runs once, with the menu entries.
void setUpTargetBox();

// The target chosen, or none.
std::optional<double> chosenTarget();

}  // namespace quenvaro

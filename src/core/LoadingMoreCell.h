#pragma once

#include <string>

#include "platform/ui/TableView.h"

// The last row of a list that is fetching more rows: a spinner and "加载中……" centred in the row.
class LoadingMoreCell : public platform::ui::TableViewCell {
  public:
    // No selection style, no accessory, transparent background.
    LoadingMoreCell(platform::ui::TableViewCellStyle style, std::string reuseIdentifier);

    // Builds the background view anew: a started gray spinner of 20×20 points and the label of
    // 80×30 points beside it, the pair (110 points wide) centred in the cell. In a cell narrower
    // than 110 or lower than 30 points the pair starts at the cell's edge instead.
    void layoutSubviews() override;
};
